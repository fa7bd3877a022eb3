#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "core/worker/Thread.h"

// The synchronized call for a main thread without an event loop of its own (the
// command line, tests). While the main thread sleeps in RunUntil, a worker's procedure
// runs on the worker in its stead, the main thread held back until it has run; at any
// other time it is queued and the main thread runs it.
class TSyncQueue : public TMainThread {
 public:
  void RunAndWait(const std::function<void()>& procedure) override;
  void ThreadFinished() override;

  // Runs procedures for the calling (main) thread until `done` holds; false when
  // `timeout` passed first. `done` is tested, never alongside a procedure, when a thread
  // has finished, after queued procedures and at least every 100 ms.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  struct Call {
    const std::function<void()>* procedure;
    bool finished = false;
  };
  std::mutex mutex_;
  std::condition_variable queued_;  // the main thread waits here
  std::condition_variable ran_;     // the calling threads wait here
  std::deque<Call*> pending_;
  bool threadFinished_ = false;
  bool mainAsleep_ = false;
};
