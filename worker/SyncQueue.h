#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "worker/Thread.h"

// The synchronized call for a main thread without an event loop of its own (the
// command line, tests): workers queue procedures, the main thread drains the queue.
class TSyncQueue : public TMainThread {
 public:
  void RunAndWait(const std::function<void()>& procedure) override;

  // Runs queued procedures on the calling (main) thread until `done` holds, testing it
  // at least every 10 ms; false when `timeout` passed first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  struct Call {
    const std::function<void()>* procedure;
    bool finished = false;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Call*> pending_;
};
