// A version line from the device cannot drive the terminal it is shown on.

#include "cli/Escape.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* what;
  std::string in;
  std::string shown;
};

const Case Cases[] = {
    {"plain", "KAV60 V2.00", "KAV60 V2.00"},
    {"escape sequence", "KAV60 \x1B[2J\x1B]0;owned\x07", "KAV60 \\x1B[2J\\x1B]0;owned\\x07"},
    {"line breaks and NUL", std::string("A\r\nB\0C", 6), "A\\x0D\\x0AB\\x00C"},
    {"DEL", "A\x7F", "A\\x7F"},
    {"C1 CSI",
     "A\xC2\x9B"
     "2J",
     "A\\u009B2J"},
    {"no-break space stays",
     "A\xC2\xA0"
     "B",
     "A\xC2\xA0"
     "B"},
    {"kana stays", "\xE3\x81\x82", "\xE3\x81\x82"},
    {"lone C2 at the end stays", "A\xC2", "A\xC2"},
};

TEST(EscapeControlsTest, ControlCharactersAreWrittenOut) {
  for (const Case& c : Cases) EXPECT_EQ(EscapeControls(c.in), c.shown) << c.what;
}

}  // namespace
