#include <cstdlib>

#include "platform/host/DataFolder.h"

namespace host {

std::string UserDataFolder() {
  // A relative XDG_DATA_HOME is invalid and to be ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return data;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::string(home) + "/.local/share";
  }
  return {};
}

}  // namespace host
