#pragma once

#include <string>

namespace host {

// The folder where this user's programs keep their data: $XDG_DATA_HOME or ~/.local/share
// on Linux, %LOCALAPPDATA% on Windows. Empty when there is none.
std::string UserDataFolder();

}  // namespace host
