#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

// A keyboard-wedge scanner's keystrokes told from the operator's, in a window whose own keys
// are Enter and Esc: a scanner types a label far faster than a person and ends it with Enter.
// The characters typed at the window, whatever has the focus, are kept as a scan begun; an
// Enter is the scan's end, and taken from the window, only when at least ScanMinChars were
// typed each within ScanKeyGap of the one before and the Enter within ScanKeyGap of the last.
// Any other Enter, and every Esc, is the window's, and drops what was kept.
class ScanKeys final {
 public:
  using Clock = std::chrono::steady_clock;

  // One character typed, as UTF-8; a slow one starts the scan afresh.
  void Char(const std::string& text, Clock::time_point now);
  // An Enter: the scan it ends, else nothing and the Enter is the window's.
  std::optional<std::string> Enter(Clock::time_point now);
  // An Esc, always the window's.
  void Escape() { Drop(); }

  // What has been typed towards a scan so far, for the scan box to show.
  const std::string& Typed() const { return typed_; }

 private:
  void Drop();

  std::string typed_;
  std::size_t chars_ = 0;
  Clock::time_point last_{};
};

// A scanner's keystrokes come a few milliseconds apart (a USB keyboard's polling and the
// scanner's own pacing); a person's rarely under 80 ms even in a burst.
inline constexpr std::chrono::milliseconds ScanKeyGap{40};
// Shorter than any label's serial, longer than keys pressed together by chance.
inline constexpr std::size_t ScanMinChars = 4;
