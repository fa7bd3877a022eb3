// Device text in code page 932 shown as UTF-8, the same on every OS.

#include "platform/host/Console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Input bytes and the exact UTF-8 bytes expected from them.
struct Case {
  const char* what;
  std::string cp932;
  std::string utf8;
};

// The NUL case gives its length, as a string built from the bare literal would end at the NUL. In
// the last case 20 cannot be a trail byte, so 82 becomes U+FFFD and the space is decoded by
// itself.
const Case Cases[] = {
    {"empty", "", ""},
    {"ASCII", "KAV60 V2.00", "KAV60 V2.00"},
    {"backslash and tilde stay ASCII", "\\~", "\\~"},
    {"NUL is kept", std::string("A\0B", 3), std::string("A\0B", 3)},
    {"hiragana", "\x82\xA0", "\xE3\x81\x82"},
    {"kanji", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"half-width katakana", "\xB1", "\xEF\xBD\xB1"},
    {"NEC row 13, only in code page 932", "\x87\x40", "\xE2\x91\xA0"},
    {"lead byte cut off at the end", "A\x82", "A\xEF\xBF\xBD"},
    {"bad trail byte: the lead alone is replaced", "\x82\x20Z", "\xEF\xBF\xBD Z"},
};

TEST(Cp932ToUtf8Test, DecodesAndReplacesWhatDoesNotDecode) {
  for (const Case& c : Cases) EXPECT_EQ(host::Cp932ToUtf8(c.cp932), c.utf8) << c.what;
}

}  // namespace
