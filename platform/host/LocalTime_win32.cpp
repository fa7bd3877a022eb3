#include "platform/host/LocalTime.h"

namespace host {

// The C runtime's order: the result first.
bool LocalCalendar(std::time_t at, std::tm& shown) { return ::localtime_s(&shown, &at) == 0; }

}  // namespace host
