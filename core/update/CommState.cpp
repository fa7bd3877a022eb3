/*
 * Defines the image, port and version fields as plain globals without a lock; a reset empties the
 * strings and zeroes the rest, buffers included.
 */
#include "core/update/CommState.h"

std::string ComPortName;
std::string DeviceVersion;
std::int32_t ImageModel = 0;
std::uint32_t ImageLength = 0;
std::uint32_t ImageBaseAddress = 0;
bool ImageHighSpeed = false;
std::array<std::uint8_t, ImageDataSize> ImageData{};
std::array<std::uint8_t, ImageHeaderSize> ImageHeader{};

void ResetCommState() {
  ComPortName.clear();
  DeviceVersion.clear();
  ImageModel = 0;
  ImageLength = 0;
  ImageBaseAddress = 0;
  ImageHighSpeed = false;
  ImageData.fill(0);
  ImageHeader.fill(0);
}
