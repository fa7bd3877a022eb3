#include "core/worker/SyncQueue.h"

void TSyncQueue::RunAndWait(const std::function<void()>& procedure) {
  std::unique_lock lock(mutex_);
  if (mainAsleep_) {
    // The main thread cannot wake while this lock is held, so the procedure runs here
    // in its stead: a block's progress costs its worker no thread switch.
    procedure();
    return;
  }
  Call call{&procedure};
  pending_.push_back(&call);
  lock.unlock();
  // Wakes are given after the lock is let go, so that the woken thread does not start
  // by waiting for it.
  queued_.notify_one();
  lock.lock();
  ran_.wait(lock, [&] { return call.finished; });
}

void TSyncQueue::ThreadFinished() {
  {
    const std::lock_guard lock(mutex_);
    threadFinished_ = true;
  }
  queued_.notify_one();
}

bool TSyncQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mutex_);
  while (true) {
    while (!pending_.empty()) {
      Call* call = pending_.front();
      pending_.pop_front();
      lock.unlock();
      (*call->procedure)();
      lock.lock();
      call->finished = true;
      lock.unlock();
      ran_.notify_all();
      lock.lock();
    }
    // Tested under the lock, so that no procedure runs in our stead meanwhile.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    mainAsleep_ = true;
    queued_.wait_for(lock, std::chrono::milliseconds(100),
                     [&] { return !pending_.empty() || threadFinished_; });
    mainAsleep_ = false;
    threadFinished_ = false;
  }
}
