/*
 * Builds an image in memory, a 16-byte header and then a generated body, and writes it out as a
 * separate step. Layout values go in unchecked, so header and body can be made to disagree.
 */
#include "tools/ImageWriter.h"

#include <fstream>

std::uint8_t ImageBodyByte(std::uint32_t seed, std::uint32_t index) {
  std::uint32_t x = (index + 1) * 2654435761u ^ seed * 40503u;
  x ^= x >> 13;
  return static_cast<std::uint8_t>(x ^ (x >> 8));
}

std::vector<std::uint8_t> MakeImageFile(const ImageFileLayout& layout) {
  std::vector<std::uint8_t> bytes{'K', 'A', 'V'};
  // Pads a short form with NUL and cuts a long one, so that later fields keep their offsets.
  for (std::size_t i = 0; i < 5; ++i) {
    bytes.push_back(i < layout.form.size() ? static_cast<std::uint8_t>(layout.form[i]) : 0);
  }
  bytes.push_back(0xAA);
  bytes.push_back(0x55);
  bytes.push_back(layout.baseLow);
  bytes.push_back(layout.baseHigh);
  // Low byte first: 0x12345 is written as 45 23 01 00.
  for (int shift = 0; shift < 32; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(layout.length >> shift));
  }
  const std::int64_t body = layout.bodyBytes < 0 ? layout.length : layout.bodyBytes;
  for (std::int64_t i = 0; i < body; ++i) {
    bytes.push_back(ImageBodyByte(layout.seed, static_cast<std::uint32_t>(i)));
  }
  return bytes;
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

ImageFileLayout NormalImage(const std::string& modelChars, std::uint32_t length) {
  // A length of 0x20000 gives base 0xDA000, stored as baseLow 0xA0 and baseHigh 0x0D.
  const std::uint32_t base = 0xFA000 - length;
  ImageFileLayout layout;
  layout.form = modelChars + "FIM";
  layout.baseLow = static_cast<std::uint8_t>(base >> 8);
  layout.baseHigh = static_cast<std::uint8_t>(base >> 16);
  layout.length = length;
  return layout;
}
