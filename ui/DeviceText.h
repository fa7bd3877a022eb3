#pragma once

#include <QString>
#include <string>

// Text that came from the device (its version line), which is code page 932: decoded
// for display, with U+FFFD for bytes that do not decode.
QString DecodeDeviceText(const std::string& bytes);
