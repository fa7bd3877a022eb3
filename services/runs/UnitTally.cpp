#include "services/runs/UnitTally.h"

#include "services/runs/ExitCodes.h"
#include "services/runs/OutcomeNames.h"

void UnitTally::Count(UnitOutcome outcome, int units) {
  switch (outcome) {
    case UnitOutcome::Success:
      succeeded += units;
      return;
    case UnitOutcome::Failed:
      failed += units;
      return;
    case UnitOutcome::Cancelled:
      cancelled += units;
      return;
    case UnitOutcome::Interrupted:
      interrupted += units;
      return;
    case UnitOutcome::InProgress:
      inProgress += units;
      return;
  }
}

void UnitTally::Count(UpdateOutcome outcome) { Count(UnitOutcomeOf(outcome)); }

int UnitTally::ExitCode() const {
  if (failed > 0) return ExitFailed;
  if (cancelled > 0 || succeeded == 0) return ExitCancelled;
  return ExitSuccess;
}

std::string UnitTally::Summary() const {
  const int units = Units();
  return std::to_string(units) + (units == 1 ? " unit: " : " units: ") + std::to_string(succeeded) +
         " succeeded, " + std::to_string(failed) + " failed, " + std::to_string(cancelled) +
         " cancelled";
}

UnitTally& UnitTally::operator+=(const UnitTally& other) {
  succeeded += other.succeeded;
  failed += other.failed;
  cancelled += other.cancelled;
  interrupted += other.interrupted;
  inProgress += other.inProgress;
  return *this;
}
