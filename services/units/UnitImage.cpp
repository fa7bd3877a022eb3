/*
 * Writes a unit's serial into a copy of an image file, after checking that the place lies within
 * the body and that the serial fits the place.
 */
#include "services/units/UnitImage.h"

#include <algorithm>

#include "core/update/CommState.h"
#include "services/text/Catalog.h"

Result<> CheckSerialPlace(const SerialPlace& place, std::uint32_t bodyLength) {
  if (place.length == 0) return Refused("the unit's serial place is 0 bytes long");
  // Subtracts rather than adds, as offset + length could wrap in 32 bits. With a body of 100,
  // offset 96 leaves room for 4 bytes.
  if (place.offset > bodyLength || place.length > bodyLength - place.offset) {
    return Refused("the unit's serial place, " + std::to_string(place.length) +
                   " bytes from offset " + std::to_string(place.offset) +
                   ", does not lie within the image's body of " + std::to_string(bodyLength) +
                   " bytes");
  }
  return {};
}

Result<> CheckSerialFits(const SerialPlace& place, const std::string& serial) {
  if (serial.size() > place.length) {
    return Refused(
        Message("{1} does not fit in the image's place for a serial: it is {2} "
                "characters long, the place {3} bytes",
                {serial, std::to_string(serial.size()), std::to_string(place.length)}));
  }
  return {};
}

Result<std::vector<std::uint8_t>> WithSerial(const std::vector<std::uint8_t>& file,
                                             const SerialPlace& place, const std::string& serial) {
  // A file no longer than its header has a body of 0, which CheckSerialPlace refuses for any
  // place.
  const std::uint32_t body =
      file.size() > ImageHeaderSize ? static_cast<std::uint32_t>(file.size() - ImageHeaderSize) : 0;
  if (Result<> fits = CheckSerialPlace(place, body); !fits) return fits.WhyNot();
  if (Result<> fits = CheckSerialFits(place, serial); !fits) return fits.WhyNot();
  std::vector<std::uint8_t> copy = file;
  const auto at = copy.begin() + ImageHeaderSize + place.offset;
  // Padding the whole place first leaves nothing of its old content behind a short serial: 4
  // characters in a place of 8 are followed by 4 pads.
  std::fill(at, at + place.length, static_cast<std::uint8_t>(place.pad));
  std::copy(serial.begin(), serial.end(), at);
  return copy;
}
