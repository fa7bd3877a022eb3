/*
 * Turns localtime_r's null result into false; the caller owns the buffer.
 */
#include "platform/host/LocalTime.h"

namespace host {

bool LocalCalendar(std::time_t at, std::tm& shown) { return ::localtime_r(&at, &shown) != nullptr; }

}  // namespace host
