/*
 * Passes the name's bytes to fopen as they are, without conversion.
 */
#include "platform/host/Files.h"

namespace host {

std::FILE* OpenFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool TextFilesCarryByteOrderMark() { return false; }

}  // namespace host
