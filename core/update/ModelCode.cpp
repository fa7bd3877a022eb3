/*
 * Turns two characters into one number: "12" gives 12, "A5" gives 105.
 */
#include "core/update/ModelCode.h"

std::int32_t DecodeModelCode(std::uint8_t tens, std::uint8_t units) {
  const std::int32_t t = tens;
  const std::int32_t tensValue = t >= 0x41 ? t - 0x37 : t - 0x30;
  return tensValue * 10 + (std::int32_t{units} - 0x30);
}
