/*
 * Converts by way of char8_t strings, which std::filesystem takes as UTF-8 whatever the system's
 * code page.
 */
#include "platform/host/Files.h"

namespace host {

std::filesystem::path PathOfUtf8(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace host
