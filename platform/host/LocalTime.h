#pragma once

#include <ctime>

namespace host {

// The machine's calendar and clock at `at`, in its own zone (TZ honoured; on Windows without
// TZ, the system's zone), by the C library's reentrant call. False when it cannot tell.
bool LocalCalendar(std::time_t at, std::tm& shown);

}  // namespace host
