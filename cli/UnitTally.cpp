/*
 * Sorts each finished unit into one of three counters and computes both the exit code and the
 * closing line from them, so the two always describe the same units.
 */
#include "cli/UnitTally.h"

#include "cli/ExitCodes.h"

void UnitTally::Count(UpdateOutcome outcome) {
  switch (outcome) {
    case UpdateOutcome::Success:
      ++succeeded;
      return;
    case UpdateOutcome::Failed:
      ++failed;
      return;
    case UpdateOutcome::Cancelled:
      ++cancelled;
      return;
  }
}

int UnitTally::ExitCode() const {
  // Failure outranks cancellation: 1 failed and 3 cancelled units give ExitFailed.
  if (failed > 0) return ExitFailed;
  if (cancelled > 0) return ExitCancelled;
  return ExitSuccess;
}

std::string UnitTally::Summary() const {
  const int units = succeeded + failed + cancelled;
  return std::to_string(units) + (units == 1 ? " unit: " : " units: ") + std::to_string(succeeded) +
         " succeeded, " + std::to_string(failed) + " failed, " + std::to_string(cancelled) +
         " cancelled";
}
