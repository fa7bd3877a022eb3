#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Standard output of kavflash, written by a thread of its own: the worker waits for the
// main thread at every status line and block, so a reader that is slow, gone or never
// reads must cost the unit nothing. Progress waiting to be written is replaced by newer
// progress. While progress comes, the writer looks for it once per interval on its own
// instead of being woken for it, so that handing progress over never costs the run a
// thread switch and a fast run costs its reader a wake per interval, not per block; a
// text or a flush takes the waiting progress along at once. Every other text is written
// in order or, once the output is gone, dropped.
class TOutputQueue {
 public:
  // Writes one text; false when the output is gone for good (closed pipe, hung-up terminal).
  using Sink = std::function<bool(const std::string&)>;
  using Clock = std::chrono::steady_clock;

  explicit TOutputQueue(Sink sink,
                        Clock::duration progressInterval = std::chrono::milliseconds(100));
  // Writes what is queued, waiting for the reader, then ends the writer.
  ~TOutputQueue();
  TOutputQueue(const TOutputQueue&) = delete;
  TOutputQueue& operator=(const TOutputQueue&) = delete;

  void Text(std::string text);
  void Progress(std::string text);
  // Returns once everything queued so far is written or the output is gone.
  void Flush();

 private:
  struct Entry {
    std::string text;
    bool progress = false;
  };
  void Add(std::string text, bool progress);
  void WriteAll();
  bool OnlyProgressPending() const { return pending_.size() == 1 && pending_.front().progress; }
  // Something to write at once: a text, waiting progress that a flush asks for, or the end.
  bool Urgent() const {
    return stopping_ || (!pending_.empty() && (flushes_ > 0 || !OnlyProgressPending()));
  }

  Sink sink_;
  const Clock::duration progressInterval_;
  // Looking for progress once per interval, until ten intervals passed without any.
  bool ticking_ = false;
  Clock::time_point nextTick_{};
  int idleTicks_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Entry> pending_;
  bool writing_ = false;
  bool gone_ = false;
  bool stopping_ = false;
  int flushes_ = 0;
  std::thread writer_;
};

// A sink on the process's standard output.
TOutputQueue::Sink StdoutSink();
