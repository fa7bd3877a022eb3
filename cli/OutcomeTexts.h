#pragma once

#include <string>

#include "worker/Completion.h"

// The completion page's texts as the command line shows them. A failed or cancelled run
// says how to try again from the command line (run the command again, or Enter at the
// question for another unit) where the wizard names its Back button.
CompletionTexts CommandLineCompletionTexts(const std::string& shownVersion, bool repeat);
