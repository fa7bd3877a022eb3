#pragma once

#include <string>

namespace host {

// The folder where this user's programs keep their data: $XDG_DATA_HOME or ~/.local/share
// on Linux (the home that $HOME names, else the user's home in the system's user list),
// %LOCALAPPDATA% on Windows. Empty when there is none.
std::string UserDataFolder();

}  // namespace host
