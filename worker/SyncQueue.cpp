#include "worker/SyncQueue.h"

void TSyncQueue::RunAndWait(const std::function<void()>& procedure) {
  Call call{&procedure};
  std::unique_lock lock(mutex_);
  pending_.push_back(&call);
  changed_.notify_all();
  changed_.wait(lock, [&] { return call.finished; });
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
      changed_.notify_all();
    }
    lock.unlock();
    if (done()) return true;
    lock.lock();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !pending_.empty(); });
  }
}
