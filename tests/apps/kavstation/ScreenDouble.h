#pragma once

// kavstation's window over a screen double: what it was told to show, with the GUI thread
// played by Pump and its timers on a clock of the test's own, moved by Advance.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apps/kavstation/StationScreen.h"

class ScreenDouble final : public StationScreen {
 public:
  void ShowImage(const std::string& path, const std::string& about) override {
    imagePath = path;
    imageAbout = about;
  }
  void ShowPorts(const std::vector<PortChoice>& shown) override { ports = shown; }
  void ShowControls(const StationControls& shown) override { controls = shown; }
  void ShowTiles(const std::vector<TileView>& shown) override {
    tiles = shown;
    ++tileDraws;
  }
  void ShowNotice(const std::string& text) override { notice = text; }
  void ShowAttention(const std::string& text) override { attention = text; }
  void ShowShift(const ShiftView& shown) override {
    shift = shown;
    ++shiftDraws;
  }
  void ShowRecordsLine(const std::string& text) override { recordsLine = text; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void Focus(StationFocus shown) override { focus = shown; }
  void Close() override { closed = true; }
  void Post(std::function<void()> call) override {
    {
      const std::lock_guard lock(mutex_);
      posted_.push_back(std::move(call));
    }
    posted.notify_one();
  }
  void Later(std::chrono::milliseconds delay, std::function<void()> call) override {
    timers_.push_back({now + delay, std::move(call)});
  }

  // Runs what was posted, as the GUI thread does, until `done` holds; false after 30 s.
  bool Pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!posted.wait_until(lock, deadline, [&] { return !posted_.empty(); })) return false;
      std::function<void()> call = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      call();
      ++ran;
    }
    return true;
  }

  // Moves the timers' clock on by `by`, running every timer that falls due, in its order.
  void Advance(std::chrono::milliseconds by) {
    const std::chrono::milliseconds until = now + by;
    for (;;) {
      const auto next =
          std::min_element(timers_.begin(), timers_.end(),
                           [](const Timer& a, const Timer& b) { return a.at < b.at; });
      if (next == timers_.end() || next->at > until) break;
      now = next->at;
      const std::function<void()> call = std::move(next->call);
      timers_.erase(next);
      call();
    }
    now = until;
  }

  std::string imagePath, imageAbout, notice, recordsLine, attention;
  std::vector<PortChoice> ports;
  StationControls controls;
  std::vector<TileView> tiles;
  int tileDraws = 0;
  ShiftView shift;
  int shiftDraws = 0;
  std::vector<std::string> errors;
  StationFocus focus = StationFocus::Window;
  bool closed = false;
  // How many posted calls have run.
  int ran = 0;
  std::chrono::milliseconds now{0};
  std::condition_variable posted;

 private:
  struct Timer {
    std::chrono::milliseconds at;
    std::function<void()> call;
  };
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<Timer> timers_;
};
