#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The device's 16 MiB flash. Programming can only clear bits, as on real flash, so a
// block written over old contents without an erase shows up in a comparison. Memory is
// taken a page at a time as it is first written, so that no write stalls the device for
// long, and given back by an erase.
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
  static constexpr std::uint32_t PageSize = 4096;
  using Page = std::array<std::uint8_t, PageSize>;

  std::vector<std::unique_ptr<Page>> pages_ =
      std::vector<std::unique_ptr<Page>>(Size / PageSize);  // null while erased
};

}  // namespace sim
