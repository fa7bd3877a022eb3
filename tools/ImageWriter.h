#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds .kav files for tests, benchmarks and the demo. The header fields are raw so
// that broken files can be made as easily as good ones.
struct ImageFileLayout {
  // Bytes 3..7: "FIRM" + NUL for the legacy form, or tens, units, "FI", type letter.
  std::string form = "60FIM";
  std::uint8_t baseLow = 0;   // byte 10: base address bits 8..15
  std::uint8_t baseHigh = 0;  // byte 11: base address bits 16..23
  std::uint32_t length = 0;   // header length field
  // Body bytes actually written; -1 means `length` of them.
  std::int64_t bodyBytes = -1;
  std::uint32_t seed = 1;  // varies the body's pattern
};

// The legacy form "FIRM" + NUL.
inline const std::string LegacyForm{"FIRM\0", 5};

std::vector<std::uint8_t> MakeImageFile(const ImageFileLayout& layout);
// Body byte `index` of an image made with `seed`; never the same for neighbouring blocks.
std::uint8_t ImageBodyByte(std::uint32_t seed, std::uint32_t index);
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// A layout of a normal image that ends at 0xFA000 and is `length` bytes long.
ImageFileLayout NormalImage(const std::string& modelChars, std::uint32_t length);
