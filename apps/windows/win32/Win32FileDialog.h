#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Asks for a file to open with the system's dialog, over `owner`. `filter` is
// "name|pattern|name|pattern", `defaultExt` what a name typed without one gets, and
// `current` the name the dialog starts from. Nothing when the operator cancels.
std::optional<std::string> AskForFileToOpen(HWND owner, const std::string& filter,
                                            const std::string& defaultExt,
                                            const std::string& current);
