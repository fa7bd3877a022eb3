#pragma once

#include <string>
#include <string_view>

#include "services/text/Catalog.h"

// kavstation's own line on the standard error output: in the user's language, which is not
// the window's (always Japanese), so that a script under LANG=C reads English.
std::string StationLine(std::string_view text);

// The user's language, which those lines and --help are in.
Language StationUserLanguage();
