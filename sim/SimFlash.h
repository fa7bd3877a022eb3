#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The device's 16 MiB flash. Programming can only clear bits, as on real flash, so a
// block written over old contents without an erase shows up in a comparison. The memory
// is taken on the first write and given back by an erase.
namespace sim {

class SimFlash {
 public:
  static constexpr std::uint32_t Size = 16u * 1024u * 1024u;
  static constexpr std::uint8_t Erased = 0xFF;

  void Erase();
  // False, writing nothing, when the bytes would run past the end of the flash.
  bool Program(std::uint32_t address, std::span<const std::uint8_t> bytes);
  std::uint8_t At(std::uint32_t address) const;

  // Whether the flash holds the body of a .kav image at the base address its header
  // names. On a mismatch or an unreadable file, `why` (when given) says what differs.
  bool Matches(const std::string& imagePath, std::string* why) const;

 private:
  std::vector<std::uint8_t> bytes_;  // empty while everything is erased
};

}  // namespace sim
