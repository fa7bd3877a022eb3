#pragma once

#include <string>
#include <string_view>
#include <vector>

// The few cursor controls the command line draws with: up a line and clear it, so that a
// live table is redrawn in place. A console without escape sequences (a Windows console)
// carries them out one by one through its own calls.
namespace host {

struct ConsoleStep {
  enum class Kind { Text, Up, EraseLine };
  Kind kind = Kind::Text;
  // Kind::Text: the text, with any escape sequence other than these as it came.
  std::string text;
  // Kind::Up: how many lines.
  int lines = 0;
};

// `text` cut into text and the controls ESC [ n A (up n lines, 1 without n) and ESC [ 2 K
// (clear the line).
std::vector<ConsoleStep> ConsoleSteps(std::string_view text);

// How much of `text` can be shown now: all but a UTF-8 sequence cut off at its end, whose
// rest is still to come. Bytes that are no UTF-8 at all count as whole.
std::size_t WholeUtf8Length(std::string_view text);

}  // namespace host
