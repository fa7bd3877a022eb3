// The cursor controls a live table is drawn with, as a console without escape sequences
// gets them, and the UTF-8 that a write may cut.

#include "platform/host/ConsoleControls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::ConsoleStep;
using Kind = ConsoleStep::Kind;

// A step written short: "T:text", "U:n" or "E".
std::string Shown(const ConsoleStep& step) {
  // Each kind returns from inside the switch, so only a value outside the three reaches the "?"
  // below, which no case expects and which therefore fails the comparison.
  switch (step.kind) {
    case Kind::Text:
      return "T:" + step.text;
    case Kind::Up:
      return "U:" + std::to_string(step.lines);
    case Kind::EraseLine:
      return "E";
  }
  return "?";
}

// One input and the steps expected from it, written in the form that Shown gives.
struct StepsCase {
  const char* what;
  std::string text;
  std::vector<std::string> steps;
};

// Neighbouring characters gather into one text step until a recognised control ends it: "a", up,
// "b" gives three steps. Only the exact erase "[2K" counts, so "[K" stays in the text with its
// escape byte.
const StepsCase StepsCases[] = {
    {"nothing", "", {}},
    {"plain text with line ends", "COM5: 書込み中\r\n", {"T:COM5: 書込み中\r\n"}},
    {"a table erased as it is redrawn",
     "\x1b[1A\x1b[2K\x1b[1A\x1b[2K\rport  state\n",
     {"U:1", "E", "U:1", "E", "T:\rport  state\n"}},
    {"up without a count is one line", "a\x1b[Ab", {"T:a", "U:1", "T:b"}},
    {"up by many lines", "\x1b[12A", {"U:12"}},
    {"other sequences stay text", "\x1b[31mred\x1b[K\x1b[2J", {"T:\x1b[31mred\x1b[K\x1b[2J"}},
    {"an escape cut short stays text", "end\x1b[2", {"T:end\x1b[2"}},
    {"no line count of five digits", "\x1b[12345A", {"T:\x1b[12345A"}},
};

TEST(ConsoleStepsTest, TextAndControls) {
  for (const StepsCase& c : StepsCases) {
    std::vector<std::string> steps;
    for (const ConsoleStep& step : host::ConsoleSteps(c.text)) steps.push_back(Shown(step));
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

// The field whole is the number of leading bytes that can be written now; the bytes after it begin
// a character still to be completed.
struct Utf8Case {
  const char* what;
  std::string text;
  std::size_t whole;
};

// In "ab\xE3\x83" the byte E3 announces three bytes and two are there, so the answer is 2. A stray
// 80 or FF is counted, since no later byte could complete it.
const Utf8Case Utf8Cases[] = {
    {"empty", "", 0},
    {"ASCII", "COM5", 4},
    {"a whole kana", "\xE3\x83\x95", 3},
    {"a kana cut after its first byte", "ab\xE3", 2},
    {"a kana cut after two bytes", "ab\xE3\x83", 2},
    {"two bytes of four", "\xF0\x9F", 0},
    {"three bytes of four", "x\xF0\x9F\x98", 1},
    {"four whole bytes", "\xF0\x9F\x98\x80", 4},
    {"a two-byte character whole", "\xC3\xA9", 2},
    {"a two-byte character cut", "\xC3", 0},
    {"a stray continuation byte is no cut", "a\x80", 2},
    {"bytes that are never UTF-8", "a\xFF", 2},
};

TEST(WholeUtf8LengthTest, KeepsOnlyACutCharacterBack) {
  for (const Utf8Case& c : Utf8Cases) {
    EXPECT_EQ(host::WholeUtf8Length(c.text), c.whole) << c.what;
  }
}

}  // namespace
