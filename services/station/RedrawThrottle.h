#pragma once

#include <chrono>
#include <optional>

// How often a face may be redrawn while its station runs.
class RedrawThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  // A window: at most ten times a second however many ports report, so that sixteen busy
  // ports do not keep the GUI thread busy.
  static RedrawThrottle ForWindow() { return RedrawThrottle(std::chrono::milliseconds(100)); }
  // A terminal: five times a second, often enough for rates and time left to move while the
  // runs say nothing, and seldom enough for a slow terminal to keep up.
  static RedrawThrottle ForTerminal() { return RedrawThrottle(std::chrono::milliseconds(200)); }

  // Whether a redraw may happen at `now`; one that may counts as done.
  bool Take(Clock::time_point now) {
    if (drawn_ && now - *drawn_ < every_) return false;
    drawn_ = now;
    return true;
  }
  // How long a face that shows time going by waits, without news, to be redrawn.
  std::chrono::milliseconds Every() const { return every_; }

 private:
  explicit RedrawThrottle(std::chrono::milliseconds every) : every_(every) {}

  std::chrono::milliseconds every_;
  std::optional<Clock::time_point> drawn_;
};
