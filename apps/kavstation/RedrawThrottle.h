#pragma once

#include <chrono>
#include <optional>

// How often a window may be redrawn while its station runs: at most ten times a second
// however many ports report, so that sixteen busy ports do not keep the GUI thread busy.
class RedrawThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration Every = std::chrono::milliseconds(100);

  // Whether a redraw may happen at `now`; one that may counts as done.
  bool Take(Clock::time_point now) {
    if (drawn_ && now - *drawn_ < Every) return false;
    drawn_ = now;
    return true;
  }

 private:
  std::optional<Clock::time_point> drawn_;
};
