/*
 * Translates a run's outcome into a row's outcome, into names, into operator texts and into a
 * session's count. One table pairs the two outcome types, and the lookups in both directions and
 * the list of names walk it, so they agree. A tally is filled by Count, may be merged with others
 * by +=, and is then read for its exit code and closing line.
 */
#include "services/runs/Outcome.h"

#include <array>
#include <vector>

namespace {

constexpr std::array<std::pair<UpdateOutcome, UnitOutcome>, 3> RunOutcomes = {{
    {UpdateOutcome::Success, UnitOutcome::Success},
    {UpdateOutcome::Failed, UnitOutcome::Failed},
    {UpdateOutcome::Cancelled, UnitOutcome::Cancelled},
}};

UnitOutcome UnitOutcomeOf(UpdateOutcome outcome) {
  for (const auto& [run, unit] : RunOutcomes) {
    if (run == outcome) return unit;
  }
  // Reached only by an outcome the table lacks, which then counts as a failure rather than a
  // success.
  return UnitOutcome::Failed;
}

}  // namespace

std::string_view OutcomeName(UpdateOutcome outcome) {
  return UnitOutcomeName(UnitOutcomeOf(outcome));
}

std::optional<UpdateOutcome> OutcomeNamed(std::string_view name) {
  for (const auto& [run, unit] : RunOutcomes) {
    if (UnitOutcomeName(unit) == name) return run;
  }
  return std::nullopt;
}

std::string OutcomeList() {
  std::vector<UnitOutcome> outcomes;
  for (const auto& [run, unit] : RunOutcomes) outcomes.push_back(unit);
  return UnitOutcomeList(outcomes, ", ");
}

CompletionTexts CommandLineCompletionTexts(UpdateOutcome outcome, const std::string& error,
                                           const std::string& shownVersion, TryAgain way) {
  // Already the sentence for SameCommand, so that case only breaks. The sentence is passed on
  // whatever the outcome, success included.
  const char* how = "同じコマンドをもう一度実行してください。";
  switch (way) {
    case TryAgain::SameCommand:
      break;
    case TryAgain::AnswerQuestion:
      how = "次の問いに[Enter]で答えてください。";
      break;
    case TryAgain::OnTheFixture:
      // A unit that failed and still answers is waited out, never retried on its own.
      how = "KAVを取り外して、もう一度取り付けてください。";
      break;
  }
  return CompletionTextsFor(outcome, error, shownVersion,
                            std::string("ファームウェアをもう一度更新する場合は、") + how);
}

std::string ShortOutcomeText(UpdateOutcome outcome, const std::string& version,
                             const std::string& error, const std::string& reason) {
  switch (outcome) {
    case UpdateOutcome::Success:
      return "更新完了 " + version;
    case UpdateOutcome::Cancelled:
      return "中断";
    // Failure leaves the switch for the return below, the one text that uses `error` and `reason`;
    // an empty reason drops the parentheses too.
    case UpdateOutcome::Failed:
      break;
  }
  return "失敗: " + error + (reason.empty() ? "" : " (" + reason + ")");
}

// There is no default: a new outcome needs its own case here, or its units go uncounted.
void UnitTally::Count(UnitOutcome outcome) {
  switch (outcome) {
    case UnitOutcome::Success:
      ++succeeded;
      return;
    case UnitOutcome::Failed:
      ++failed;
      return;
    case UnitOutcome::Cancelled:
      ++cancelled;
      return;
    case UnitOutcome::Interrupted:
      ++interrupted;
      return;
    case UnitOutcome::InProgress:
      ++inProgress;
      return;
  }
}

void UnitTally::Count(UpdateOutcome outcome) { Count(UnitOutcomeOf(outcome)); }

int UnitTally::ExitCode() const {
  // Failure is tested first, so 1 failed and 2 cancelled give 1. A session without units has no
  // success and gives 2.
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

// A count added to the struct must be added here and in Units() too, or merged totals fall short.
UnitTally& UnitTally::operator+=(const UnitTally& other) {
  succeeded += other.succeeded;
  failed += other.failed;
  cancelled += other.cancelled;
  interrupted += other.interrupted;
  inProgress += other.inProgress;
  return *this;
}
