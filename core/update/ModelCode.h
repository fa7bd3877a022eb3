#pragma once

#include <cstdint>

// A model code from its two characters as the image header and the bootloader send
// it: the tens byte counts from "0" and, from "A" on, continues at 10; the units byte
// counts from "0". Neither byte is checked, so any pair gives some signed code.
std::int32_t DecodeModelCode(std::uint8_t tens, std::uint8_t units);
