#pragma once

#include <string>

#include "worker/Completion.h"

// The units of one kavflash session (one with --repeat, or several), for its exit code
// and closing line: a bench script must not miss a unit left unprogrammed.
struct UnitTally {
  int succeeded = 0;
  int failed = 0;
  int cancelled = 0;

  void Count(UpdateOutcome outcome);
  // 0 only when every unit succeeded; 1 when any failed; else 2 when one was cancelled.
  int ExitCode() const;
  // "2 units: 1 succeeded, 1 failed, 0 cancelled".
  std::string Summary() const;
};
