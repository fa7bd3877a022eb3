#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "apps/kavstation/StationScreen.h"

// Work that may be slow or never end (a file on a share that hangs, a record server that
// takes a connection and never answers), each on a thread of its own, so that the GUI thread
// never waits for it: its result reaches the GUI thread through the screen. Once the errands
// are closed nothing more is delivered, and a thread still working is let go.
class Errands {
 public:
  explicit Errands(StationScreen& screen) : screen_(screen), shared_(std::make_shared<Shared>()) {}
  ~Errands() {
    const std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  Errands(const Errands&) = delete;
  Errands& operator=(const Errands&) = delete;

  // Runs `work` on a thread of its own; `done` gets what it made, on the GUI thread.
  template <class T>
  void Run(std::function<T()> work, std::function<void(T&)> done) {
    std::thread([shared = shared_, &screen = screen_, work = std::move(work),
                 done = std::move(done)] {
      auto made = std::make_shared<T>(work());
      const std::lock_guard lock(shared->mutex);
      if (shared->closed) return;
      screen.Post([shared, made, done] {
        if (!shared->closed) done(*made);
      });
    }).detach();
  }

  // `call`, to be run on the GUI thread, which does nothing once the errands are closed.
  std::function<void()> Guarded(std::function<void()> call) const {
    return [shared = shared_, call = std::move(call)] {
      if (!shared->closed) call();
    };
  }

 private:
  struct Shared {
    std::mutex mutex;
    bool closed = false;
  };
  StationScreen& screen_;
  const std::shared_ptr<Shared> shared_;
};
