#pragma once

#include <array>
#include <cstdint>
#include <string>

// The Comm module's share of the update state: the port, the version read back and
// the loaded image. Written on the GUI thread only while no worker runs, except
// DeviceVersion, which the worker writes.

// The header that every image file begins with.
inline constexpr std::uint32_t ImageHeaderSize = 16;
// The largest image body the loader accepts.
inline constexpr std::uint32_t MaxImageLength = 0x100001;
// Programming sends whole 256-byte blocks, so the block that starts at 0x100000
// reaches 255 bytes past the largest image. The buffer holds them, zero for ever.
inline constexpr std::uint32_t ImageDataSize = 0x100100;

extern std::string ComPortName;
extern std::string DeviceVersion;
extern std::int32_t ImageModel;
extern std::uint32_t ImageLength;
extern std::uint32_t ImageBaseAddress;
extern bool ImageHighSpeed;
extern std::array<std::uint8_t, ImageDataSize> ImageData;
// The header of the image last accepted, as its file held it: with the body it is the
// checked image, which a station hands to each of its ports' runs.
extern std::array<std::uint8_t, ImageHeaderSize> ImageHeader;

// Every field back to its program-start value, the buffer all zero (tests).
void ResetCommState();
