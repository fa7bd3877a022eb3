#include "sim/device/SimFlash.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

constexpr std::size_t HeaderSize = 16;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, value);
  return text;
}

bool Fail(std::string* why, const std::string& text) {
  if (why != nullptr) *why = text;
  return false;
}

}  // namespace

void SimFlash::Erase() {
  for (std::unique_ptr<Page>& page : pages_) page.reset();
}

bool SimFlash::Program(std::uint32_t address, std::span<const std::uint8_t> bytes) {
  if (std::uint64_t{address} + bytes.size() > Size) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = address + i;
    std::unique_ptr<Page>& page = pages_[at / PageSize];
    if (!page) {
      page = std::make_unique<Page>();
      page->fill(Erased);
    }
    (*page)[at % PageSize] &= bytes[i];
  }
  return true;
}

std::uint8_t SimFlash::At(std::uint32_t address) const {
  if (address >= Size) return Erased;
  const std::unique_ptr<Page>& page = pages_[address / PageSize];
  return page ? (*page)[address % PageSize] : Erased;
}

bool SimFlash::Matches(const std::string& imagePath, std::string* why) const {
  std::ifstream file(imagePath, std::ios::binary);
  if (!file) return Fail(why, "cannot open " + imagePath);
  const std::vector<std::uint8_t> image{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  if (image.size() < HeaderSize) return Fail(why, "image shorter than its 16-byte header");

  const std::uint64_t base = image[10] * 256u + image[11] * 65536u;
  const std::uint64_t length =
      image[12] | image[13] << 8 | image[14] << 16 | std::uint64_t{image[15]} << 24;
  if (image.size() - HeaderSize < length) {
    return Fail(why, "image body holds " + std::to_string(image.size() - HeaderSize) +
                         " bytes, its header says " + std::to_string(length));
  }
  if (base + length > Size) return Fail(why, "image reaches past the end of the flash");

  for (std::uint64_t i = 0; i < length; ++i) {
    const auto address = static_cast<std::uint32_t>(base + i);
    const std::uint8_t expected = image[HeaderSize + i];
    if (At(address) != expected) {
      return Fail(why, "flash at " + Hex(address, 6) + " holds " + Hex(At(address), 2) +
                           ", image has " + Hex(expected, 2));
    }
  }
  return true;
}

}  // namespace sim
