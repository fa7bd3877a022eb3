#pragma once

#include <string>

#include "core/worker/Completion.h"
#include "services/store/UnitOutcome.h"

// How many units ended each way: a session's (one port's with --repeat or --continuous, or
// a station's), for its exit code and closing line, as a bench script must not miss a unit
// left unprogrammed; or a records summary's, whose rows may also be interrupted or still in
// progress.
struct UnitTally {
  int succeeded = 0;
  int failed = 0;
  int cancelled = 0;
  int interrupted = 0;
  int inProgress = 0;

  // `units` more of `outcome`, or fewer when below zero.
  void Count(UnitOutcome outcome, int units = 1);
  void Count(UpdateOutcome outcome);
  int Units() const { return succeeded + failed + cancelled + interrupted + inProgress; }
  // 1 when any unit failed; else 2 when one was cancelled or none was updated at all;
  // 0 only when there were units and every one succeeded.
  int ExitCode() const;
  // "2 units: 1 succeeded, 1 failed, 0 cancelled".
  std::string Summary() const;
  UnitTally& operator+=(const UnitTally& other);
  bool operator==(const UnitTally&) const = default;
};
