/*
 * Holds the arithmetic on device data: block checksums, and model and revision numbers read from
 * text lines.
 */
#include "core/protocol/Decoding.h"

std::uint8_t BlockChecksum(const std::uint8_t* block) {
  std::uint8_t sum = 0;
  for (int i = 0; i < 256; ++i) sum = static_cast<std::uint8_t>(sum + block[i]);
  // A sum of 0x30 gives 0xD0, and 0x30 + 0xD0 wraps to 0; a sum of 0 gives 0.
  return static_cast<std::uint8_t>(0 - sum);
}

std::int32_t DecodeVersionModel(const std::string& line) {
  if (line.size() < 6 || line.compare(0, 3, "KAV") != 0) return 0;
  const auto digit = [&](std::size_t at) {
    return static_cast<std::int32_t>(static_cast<std::uint8_t>(line[at])) - 48;
  };
  // "KAV123 " gives 123, while "KAV60 " is too short for this test and gives 60.
  if (line.size() >= 7 && line[6] == ' ') return 100 * digit(3) + 10 * digit(4) + digit(5);
  return 10 * digit(3) + digit(4);
}

std::int32_t DecodeRevision(const std::string& line) {
  // Unsigned so that a device that sends endless digits wraps instead of overflowing.
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool afterDot = false;
  for (const char c : line) {
    // Only the first dot separates: "3.1" gives 3 * 65536 + 1 = 0x30001, and "3.1.2" has minor 12.
    if (c == '.' && !afterDot) {
      afterDot = true;
    } else if (c >= '0' && c <= '9') {
      std::uint32_t& part = afterDot ? minor : major;
      part = part * 10 + static_cast<std::uint32_t>(c - '0');
    }
  }
  return static_cast<std::int32_t>(major * 65536u + minor);
}

std::int32_t RefineModel60(std::int32_t revision) {
  if (revision == 0x30000) return 69;
  if (revision >= 0x30001) return 64;
  return 60;
}
