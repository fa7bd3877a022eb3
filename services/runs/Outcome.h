#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/worker/Completion.h"
#include "services/store/UnitOutcome.h"

// How kavflash's units, sessions and stations end, in one place: exit codes, the outcome
// as JSON names it, the texts of a finished unit and the count of a session.

// Exit codes of kavflash, for scripts.
enum ExitCode : int {
  ExitSuccess = 0,
  ExitFailed = 1,
  ExitCancelled = 2,
  ExitImageRefused = 3,
  // The record store could not be opened or read, or was written by a newer kavflash.
  ExitRecords = 4,
  ExitUsage = 64,
};

// The name of the outcome a unit's row takes.
std::string_view OutcomeName(UpdateOutcome outcome);
// The outcome of that name; nothing for any other text, a row's own outcomes included.
std::optional<UpdateOutcome> OutcomeNamed(std::string_view name);
// "success, failed, cancelled".
std::string OutcomeList();

// The completion page's texts as the command line shows them for a run that ended as
// `outcome` (with `error` when it failed). A failed or cancelled run says how to try again
// from the command line where the wizard names its Back button.
enum class TryAgain {
  SameCommand,     // one unit: run the command again
  AnswerQuestion,  // --repeat: Enter at the question for another unit
  OnTheFixture,    // --continuous: take the unit off the fixture and put it on again
};
CompletionTexts CommandLineCompletionTexts(UpdateOutcome outcome, const std::string& error,
                                           const std::string& shownVersion, TryAgain way);

// A finished unit in a few words, for a station's lines and table: "更新完了 KAV60 V2.00",
// "中断", "失敗: <error> (<reason>)".
std::string ShortOutcomeText(UpdateOutcome outcome, const std::string& version,
                             const std::string& error, const std::string& reason = {});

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

  void Count(UnitOutcome outcome);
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
