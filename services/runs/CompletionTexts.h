#pragma once

#include <string>

#include "core/worker/Completion.h"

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
