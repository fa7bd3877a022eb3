#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "services/result/Result.h"

// Where a job's image keeps a place for each unit's serial: `length` bytes from `offset` in
// the image's body, the serial in ASCII and `pad` after it to the end of the place.
struct SerialPlace {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  char pad = '\0';
  bool operator==(const SerialPlace&) const = default;
};

// Refused when the place does not lie within a body of `bodyLength` bytes, or is empty.
Result<> CheckSerialPlace(const SerialPlace& place, std::uint32_t bodyLength);

// Refused when `serial` does not fit in the place.
Result<> CheckSerialFits(const SerialPlace& place, const std::string& serial);

// The image file `file` (header and body) with `serial` written in its place: every other
// byte as it was. Refused as CheckSerialPlace and CheckSerialFits refuse.
Result<std::vector<std::uint8_t>> WithSerial(const std::vector<std::uint8_t>& file,
                                             const SerialPlace& place, const std::string& serial);
