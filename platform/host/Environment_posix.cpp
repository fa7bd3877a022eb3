/*
 * Returns the value's bytes unchanged; a variable set to nothing gives an empty string, not
 * nullopt.
 */
#include <cstdlib>

#include "platform/host/Environment.h"

namespace host {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return value;
}

}  // namespace host
