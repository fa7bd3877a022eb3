#pragma once

#include <string>

namespace os {

// The device node that a Win32 device path names on a POSIX system: the "\\.\" prefix
// goes, "COMn" (n from 1, any case) is /dev/ttyS(n-1), anything else is a path as is.
std::string PosixDevicePath(const std::string& devicePath);

}  // namespace os
