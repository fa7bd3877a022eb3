#pragma once

#include "platform/os/SerialPlatform.h"

namespace os {

// The serial platform of the operating system this program was built for. Each OS
// backend (SerialPort_posix.cpp, SerialPort_win32.cpp) defines it.
SerialPlatform& OsPlatform();

}  // namespace os
