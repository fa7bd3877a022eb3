#include "apps/kavflash/console/OutputQueue.h"

#include "platform/host/Console.h"

TOutputQueue::TOutputQueue(Sink sink, Clock::duration progressInterval)
    : sink_(std::move(sink)),
      progressInterval_(progressInterval),
      writer_([this] { WriteAll(); }) {}

TOutputQueue::~TOutputQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
}

void TOutputQueue::Text(std::string text) { Add(std::move(text), false); }

void TOutputQueue::Progress(std::string text) { Add(std::move(text), true); }

void TOutputQueue::Add(std::string text, bool progress) {
  bool held = false;
  {
    const std::lock_guard lock(mutex_);
    if (gone_) return;
    if (progress && !pending_.empty() && pending_.back().progress) {
      pending_.back().text = std::move(text);
    } else {
      pending_.push_back({std::move(text), progress});
    }
    held = progress && ticking_;
  }
  if (!held) changed_.notify_all();
}

void TOutputQueue::Flush() {
  std::unique_lock lock(mutex_);
  ++flushes_;
  changed_.notify_all();
  changed_.wait(lock, [this] { return gone_ || (pending_.empty() && !writing_); });
  --flushes_;
}

void TOutputQueue::WriteAll() {
  constexpr int IdleTicksBeforeRest = 10;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (ticking_) {
      if (!changed_.wait_until(lock, nextTick_, [this] { return Urgent(); })) {
        nextTick_ = Clock::now() + progressInterval_;
        if (pending_.empty()) {
          ticking_ = ++idleTicks_ < IdleTicksBeforeRest;
          continue;
        }
        idleTicks_ = 0;
      }
    } else {
      changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    }
    if (pending_.empty()) {
      if (stopping_) return;
      continue;
    }
    Entry entry = std::move(pending_.front());
    pending_.pop_front();
    if (entry.progress && !ticking_) {
      ticking_ = true;
      idleTicks_ = 0;
      nextTick_ = Clock::now() + progressInterval_;
    }
    writing_ = true;
    lock.unlock();
    const bool written = sink_(entry.text);
    lock.lock();
    writing_ = false;
    if (!written) {
      gone_ = true;
      pending_.clear();
    }
    changed_.notify_all();
  }
}

TOutputQueue::Sink StdoutSink() {
  return
      [](const std::string& text) { return host::WriteStandard(host::StandardStream::Out, text); };
}
