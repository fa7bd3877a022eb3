/*
 * Looks the name up in UTF-16 through the C runtime and converts the value back to UTF-8.
 */
#include <cstdlib>

#include "platform/host/Environment.h"
#include "platform/os/WideText.h"

namespace host {

std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const wchar_t* value = ::_wgetenv(os::Utf8ToWide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return os::WideToUtf8(value);
}

}  // namespace host
