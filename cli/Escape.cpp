/*
 * Walks the bytes once, copying them or putting a printable escape in place of a control
 * character.
 */
#include "cli/Escape.h"

#include <cstdio>

std::string EscapeControls(const std::string& utf8) {
  std::string shown;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    char escaped[8];
    if (byte < 0x20 || byte == 0x7F) {
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    } else if (byte == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X",
                    static_cast<unsigned>(static_cast<unsigned char>(utf8[i + 1])));
      shown += escaped;
      ++i;
    } else {
      shown += utf8[i];
    }
  }
  return shown;
}
