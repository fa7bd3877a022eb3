#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/kavstation/ShiftView.h"

// What one read of the records gave: the day's units, or why they cannot be read; and the
// requests it answers, every one made before it began.
struct ShiftRead {
  ShiftView view;
  // Empty when the records were read (or there are none yet).
  std::string problem;
  std::uint64_t answers = 0;
};

// Reads the shift from the records on a thread of its own, so that a slow, locked or hung
// store never holds up the window; requests made while it reads come to one more read.
class ShiftReader {
 public:
  using Clock = std::chrono::system_clock;
  // How long a read waits after it was asked for: a unit's row reaches the store from the
  // recorder's own thread just after the unit has ended.
  static constexpr std::chrono::milliseconds Settle{300};

  // Reads the store `from` names (empty: the default file); `deliver` gets each read, on the
  // reader's thread. A file not made yet is no day's units, and is not read. A store that
  // cannot be read is no units and a problem; why, and the read's notices, also go to stderr.
  ShiftReader(std::string from, std::function<void(ShiftRead)> deliver,
              std::chrono::milliseconds settle = Settle);
  // Never waits for a read: one still running is let go, and delivers nothing.
  ~ShiftReader();
  ShiftReader(const ShiftReader&) = delete;
  ShiftReader& operator=(const ShiftReader&) = delete;

  // Asks for a read; returns the request's number.
  std::uint64_t Request();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
