#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Putting outside text on a terminal. Outside text is whatever this program did not write
// itself: the device's lines, file and port names, process names, USB strings, the OS's
// messages. It reaches a terminal only through ShownText, so that none of it can move the
// cursor, clear the screen, set the window title or the clipboard, or swallow later output.

// `text` made safe for a terminal: control characters (C0, DEL, the C1 range that holds CSI,
// and the line separators and bidirectional controls that reorder what follows) are written
// as \xNN or \uNNNN; bytes that are not UTF-8 become U+FFFD. Everything else is kept.
std::string ShownText(std::string_view text);

// JSON text, as a JSON writer made it, with the same controls as ShownText writes out as
// \u escapes: the writer escapes C0 itself but leaves DEL, C1, the line separators and the
// bidirectional controls raw. A JSON reader gets the same text back. Output uses it through
// JsonText.
std::string JsonControlsEscaped(std::string_view json);

// How many terminal columns shown text takes: East Asian wide characters take two.
std::size_t DisplayWidth(std::string_view shown);
// Shown text cut to at most `columns` terminal columns: whole characters, and a \xNN or
// \uNNNN written out by ShownText is kept whole or left out whole.
std::string CutToWidth(std::string_view shown, std::size_t columns);
