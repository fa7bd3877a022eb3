/*
 * Reads shift settings and turns a shift or a day into a span of instants. Spans are worked out on
 * the local clock, by adding the offset, and moved back to UTC at the end.
 */
#include "services/dashboard/Shifts.h"

#include <cstdio>

using std::chrono::days;
using std::chrono::minutes;

namespace {

constexpr minutes Day = days(1);

bool ReadClock(const std::string& text, minutes& at) {
  unsigned hours = 0;
  unsigned mins = 0;
  char rest = 0;
  // The extra %c catches a tail: 8:00x has five characters too, but fills rest and makes the count
  // 3.
  if (text.size() != 5 || std::sscanf(text.c_str(), "%2u:%2u%c", &hours, &mins, &rest) != 2) {
    return false;
  }
  if (hours > 23 || mins > 59) return false;
  at = minutes(hours * 60 + mins);
  return true;
}

}  // namespace

Result<Shift> ParseShift(const std::string& setting) {
  const std::size_t equals = setting.find('=');
  // Searching from the equals sign on lets a name hold a dash, as in early-day=06:00-12:00.
  const std::size_t dash = setting.find('-', equals == std::string::npos ? 0 : equals);
  Shift shift;
  if (equals == 0 || equals == std::string::npos || dash == std::string::npos ||
      !ReadClock(setting.substr(equals + 1, dash - equals - 1), shift.start) ||
      !ReadClock(setting.substr(dash + 1), shift.end) || shift.start == shift.end) {
    return Refused("--shift '" + setting +
                   "' is no shift; give NAME=HH:MM-HH:MM, such as day=08:00-20:00");
  }
  shift.name = setting.substr(0, equals);
  return shift;
}

std::vector<Shift> DefaultShifts() {
  return {{"day", minutes(8 * 60), minutes(20 * 60)}, {"night", minutes(20 * 60), minutes(8 * 60)}};
}

InstantRange ShiftRange(const Shift& shift, RecordInstant now, std::chrono::seconds offset) {
  const RecordInstant local = now + offset;
  RecordInstant start = std::chrono::floor<days>(local) + shift.start;
  // At 03:00 a shift from 20:00 has not started today, so its latest run began yesterday.
  if (start > local) start -= Day;
  // Past midnight, 20:00 to 08:00 gives 24 - 20 + 8 = 12 hours.
  const minutes length =
      shift.end > shift.start ? shift.end - shift.start : Day - shift.start + shift.end;
  return {start - offset, start + length - offset};
}

InstantRange DayRange(RecordInstant now, std::chrono::seconds offset) {
  const RecordInstant start = std::chrono::floor<days>(now + offset) - offset;
  return {start, start + Day};
}
