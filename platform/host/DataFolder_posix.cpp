#include <pwd.h>
#include <unistd.h>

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
  // Started without an environment (by a service, by env -i): the home the system knows.
  if (const passwd* user = ::getpwuid(::getuid());
      user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    return std::string(user->pw_dir) + "/.local/share";
  }
  return {};
}

}  // namespace host
