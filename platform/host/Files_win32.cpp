/*
 * Opens files by their UTF-16 name, which PathOfUtf8 makes.
 */
#include <cstdio>
#include <string>

#include "platform/host/Files.h"

namespace host {

std::FILE* OpenFile(const std::string& path, const char* mode) {
  // Widening char by char is enough for ASCII modes such as "rb".
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return ::_wfopen(PathOfUtf8(path).c_str(), wideMode.c_str());
}

bool TextFilesCarryByteOrderMark() { return true; }

}  // namespace host
