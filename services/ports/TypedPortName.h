#pragma once

#include <string>

// A port's name as people type it, in the one spelling that every place shows: a COM port
// typed with the IME on (ＣＯＭ５), in any case, with leading zeros, a trailing colon,
// blanks around it or Windows' "\\.\" before it is "COM5". Every other name is kept as it is.
std::string TypedPortName(const std::string& typed);
