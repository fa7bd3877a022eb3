#pragma once

#include <string>

// How the last run ended, tested as the completion page does: a failure first, then a
// cancel. Read only after the worker's final synchronized call.
enum class UpdateOutcome { Success, Failed, Cancelled };
UpdateOutcome LastUpdateOutcome();

// The completion page's heading and body for the last run. `shownVersion` is
// DeviceVersion as the front end shows it; the body's line breaks are CR characters.
struct CompletionTexts {
  std::string heading;
  std::string body;
};
CompletionTexts LastCompletionTexts(const std::string& shownVersion);
