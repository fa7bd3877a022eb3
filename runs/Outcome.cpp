/*
 * Turns the way updates ended into words and numbers: fixed names with the lookup back, short
 * texts for the operator, and a tally that gives an exit code and a summary line. One table serves
 * both name lookups, so a name handed out here also reads back to the same outcome. Tallies can be
 * added together before the exit code or the summary is taken.
 */
#include "runs/Outcome.h"

#include <array>

namespace {

constexpr std::array<std::pair<UpdateOutcome, std::string_view>, 3> Names = {{
    {UpdateOutcome::Success, "success"},
    {UpdateOutcome::Failed, "failed"},
    {UpdateOutcome::Cancelled, "cancelled"},
}};

}  // namespace

std::string_view OutcomeName(UpdateOutcome outcome) {
  for (const auto& [named, name] : Names) {
    if (named == outcome) return name;
  }
  // An outcome that the table lacks gives an empty view, not an error.
  return {};
}

std::optional<UpdateOutcome> OutcomeNamed(std::string_view name) {
  for (const auto& [outcome, named] : Names) {
    if (named == name) return outcome;
  }
  return std::nullopt;
}

CompletionTexts CommandLineCompletionTexts(const std::string& shownVersion, TryAgain way) {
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
  return LastCompletionTexts(shownVersion,
                             std::string("ファームウェアをもう一度更新する場合は、") + how);
}

std::string ShortOutcomeText(UpdateOutcome outcome, const std::string& version,
                             const std::string& error, const std::string& reason) {
  switch (outcome) {
    case UpdateOutcome::Success:
      return "更新完了 " + version;
    case UpdateOutcome::Cancelled:
      return "中断";
    case UpdateOutcome::Failed:
      break;
  }
  // An empty reason drops the parentheses too, so the text ends with the error.
  return "失敗: " + error + (reason.empty() ? "" : " (" + reason + ")");
}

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

// One failure outweighs all else: 5 succeeded, 1 failed and 2 cancelled give ExitFailed. An empty
// tally gives ExitCancelled, since success needs at least one unit that succeeded.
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
  return *this;
}
