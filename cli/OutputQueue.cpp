/*
 * Passes texts from the calling threads to one writer thread, which calls the sink without holding
 * the lock, so a slow sink does not block those who add text. Progress may be replaced or delayed,
 * other text is neither. Once the sink fails, pending and later texts are dropped.
 */
#include "cli/OutputQueue.h"

#include <cstdio>

TOutputQueue::TOutputQueue(Sink sink, Clock::duration progressInterval)
    : sink_(std::move(sink)), progressInterval_(progressInterval), writer_([this] { WriteAll(); }) {}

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
    // Only the last entry is replaced, which keeps the order: progress, text, progress stays three
    // entries.
    if (progress && !pending_.empty() && pending_.back().progress) {
      pending_.back().text = std::move(text);
    } else {
      pending_.push_back({std::move(text), progress});
    }
    held = progress && holdingProgress_;
  }
  // Progress for a writer that holds progress back anyway needs no wake.
  if (!held) changed_.notify_all();
}

void TOutputQueue::Flush() {
  std::unique_lock lock(mutex_);
  ++flushes_;
  changed_.notify_all();
  // writing_ covers the entry that has left the queue but is still in the sink.
  changed_.wait(lock, [this] { return gone_ || (pending_.empty() && !writing_); });
  --flushes_;
}

void TOutputQueue::WriteAll() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    // Reached with an empty queue only when stopping, so the destructor's join waits until queued
    // texts are written.
    if (pending_.empty()) return;
    if (OnlyProgressPending() && !stopping_ && flushes_ == 0) {
      holdingProgress_ = true;
      // With a 100 ms interval and progress last written at 0, updates at 30, 60 and 90 ms give
      // one write at 100 ms, showing the newest.
      changed_.wait_until(lock, lastProgress_ + progressInterval_, [this] {
        return stopping_ || flushes_ > 0 || !OnlyProgressPending();
      });
      holdingProgress_ = false;
    }
    if (pending_.front().progress) lastProgress_ = Clock::now();
    Entry entry = std::move(pending_.front());
    pending_.pop_front();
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
  return [](const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
           std::fflush(stdout) == 0;
  };
}
