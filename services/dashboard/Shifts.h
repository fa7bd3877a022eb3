#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "services/recording/RecordTimes.h"
#include "services/result/Result.h"

// A line's shifts, each a span of the local clock that may run past midnight:
// "day=08:00-20:00", "night=20:00-08:00".
struct Shift {
  std::string name;
  std::chrono::minutes start{0};
  std::chrono::minutes end{0};
};

// The shift `setting` names; refused, in words for the operator, for any other text.
Result<Shift> ParseShift(const std::string& setting);
// Two shifts of twelve hours, from 08:00 and from 20:00, for a line that names none.
std::vector<Shift> DefaultShifts();

struct InstantRange {
  RecordInstant since;
  RecordInstant until;
};

// The latest run of `shift` that started at or before `now`, on a clock `offset` ahead of UTC.
InstantRange ShiftRange(const Shift& shift, RecordInstant now, std::chrono::seconds offset);
// The local day of `now`.
InstantRange DayRange(RecordInstant now, std::chrono::seconds offset);
