#pragma once

#include <string>
#include <string_view>

// How the last run ended, tested as the completion page does: a failure first, then a
// cancel. Read only after the worker's final synchronized call.
enum class UpdateOutcome { Success, Failed, Cancelled };
UpdateOutcome LastUpdateOutcome();

// The completion page's heading and body for the last run. `shownVersion` is
// DeviceVersion as the front end shows it; `tryAgain` tells how the front end lets the
// operator try a failed or cancelled unit again. The body's line breaks are CR characters.
struct CompletionTexts {
  std::string heading;
  std::string body;
};
CompletionTexts LastCompletionTexts(const std::string& shownVersion, std::string_view tryAgain);
// The same texts for a run that ended as `outcome`, with `errorText` when it failed.
CompletionTexts CompletionTextsFor(UpdateOutcome outcome, const std::string& errorText,
                                   const std::string& shownVersion, std::string_view tryAgain);
