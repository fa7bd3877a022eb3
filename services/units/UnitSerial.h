#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "services/result/Result.h"
#include "services/units/UnitPattern.h"

// A unit's serial as a keyboard-wedge scanner types its label: the label's characters and
// Enter, sometimes with a Tab, spaces or a control prefix the scanner was set up to send.

// The longest serial taken; a longer line is a scanner or a keyboard gone wrong.
inline constexpr std::size_t MaxSerialLength = 64;

// The scan without the line end, spaces and tabs around it, which no label means.
std::string_view TrimScan(std::string_view scan);

// The serial that `scan` (trimmed) is: printable ASCII only, 1 to MaxSerialLength
// characters, matching `pattern`. Refused with what was read shown on one line, escaped.
Result<std::string> CheckSerial(std::string_view scan, const UnitPattern& pattern);

// What was read, as the refusals show it: escaped, in double quotes, cut to a line.
std::string ShownScan(std::string_view scan);
