#pragma once

#include <string>

// Text from the device made safe for a terminal: control characters (C0, DEL and the C1
// range, which holds CSI) are written as \xNN or \uNNNN instead of reaching the terminal.
// Everything else of the UTF-8 text is kept.
std::string EscapeControls(const std::string& utf8);
