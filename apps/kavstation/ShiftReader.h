#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "apps/kavstation/ShiftView.h"

// Reads the shift from the records on a thread of its own, so that a slow, locked or hung
// store never holds up the window; requests made while it reads come to one more read.
class ShiftReader {
 public:
  using Clock = std::chrono::system_clock;
  // How long a read waits after it was asked for: a unit's row reaches the store from the
  // recorder's own thread just after the unit has ended.
  static constexpr std::chrono::milliseconds Settle{300};

  // Reads the store `from` names (empty: the default file); `deliver` gets each view, on the
  // reader's thread. A file not made yet is no day's units, and is not read. A store that
  // cannot be read is no units either; why, and the read's notices, go to stderr.
  ShiftReader(std::string from, std::function<void(ShiftView)> deliver,
              std::chrono::milliseconds settle = Settle);
  // Never waits for a read: one still running is let go, and delivers nothing.
  ~ShiftReader();
  ShiftReader(const ShiftReader&) = delete;
  ShiftReader& operator=(const ShiftReader&) = delete;

  void Request();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};
