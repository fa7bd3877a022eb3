#pragma once

#include <array>
#include <cstdint>

// Line speeds by speed index, in bit/s.
inline constexpr std::array<std::int32_t, 6> SpeedOfIndex = {19200,  38400,  57600,
                                                             115200, 230400, 460800};
// The speed at which the line opens and normal images are programmed.
inline constexpr std::uint8_t BaseSpeedIndex = 0;
inline constexpr std::int32_t BaseSpeed = SpeedOfIndex[BaseSpeedIndex];
// The bootloader's fast speed for high-speed images.
inline constexpr std::uint8_t HighSpeedIndex = 3;
