// Outside text cannot drive the terminal it is shown on, whichever output shows it.

#include "services/text/ShownText.h"

#include <gtest/gtest.h>

#include <sstream>

#include "apps/kavflash/PortsCommand.h"
#include "services/station/StationBoard.h"

namespace {

// `shown` is also fed back in as input, so it must itself be text that ShownText leaves alone.
struct Case {
  const char* what;
  std::string in;
  std::string shown;
};

const Case Cases[] = {
    {"plain", "KAV60 V2.00", "KAV60 V2.00"},
    {"clear screen, clipboard, window title", "KAV60 \x1B[2J\x1B]52;c;aGk=\x07\x1B]0;pwned\x07",
     "KAV60 \\x1B[2J\\x1B]52;c;aGk=\\x07\\x1B]0;pwned\\x07"},
    {"an escape left open", "A\x1B]", "A\\x1B]"},
    {"line breaks and NUL", std::string("A\r\nB\0C", 6), "A\\x0D\\x0AB\\x00C"},
    {"DEL", "A\x7F", "A\\x7F"},
    {"C1 CSI",
     "A\xC2\x9B"
     "2J",
     "A\\u009B2J"},
    {"right-to-left override",
     "A\xE2\x80\xAE"
     "B",
     "A\\u202EB"},
    {"line separator",
     "A\xE2\x80\xA8"
     "B",
     "A\\u2028B"},
    {"invalid bytes",
     "A\xFF\xFE"
     "B",
     "A\xEF\xBF\xBD\xEF\xBF\xBD"
     "B"},
    {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong escape character", "\xC0\x9B", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"character cut short at the end", "A\xE3\x81", "A\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"no-break space stays",
     "A\xC2\xA0"
     "B",
     "A\xC2\xA0"
     "B"},
    {"kana stays", "\xE3\x81\x82", "\xE3\x81\x82"},
    {"emoji stays", "\xF0\x9F\x94\xA5", "\xF0\x9F\x94\xA5"},
    {"a backslash stays", "C:\\fw\\x1B.kav", "C:\\fw\\x1B.kav"},
};

TEST(ShownTextTest, ControlsAreWrittenOutAndInvalidBytesReplaced) {
  for (const Case& c : Cases) {
    EXPECT_EQ(ShownText(c.in), c.shown) << c.what;
    // Showing twice must equal showing once; ExpectSafe rests on this. It holds because a
    // backslash is not escaped, at the price that a written-out control looks the same as those
    // characters typed.
    EXPECT_EQ(ShownText(c.shown), c.shown) << c.what << ": shown text shows as it is";
  }
}

TEST(ShownTextTest, CuttingKeepsWrittenOutControlsAndCharactersWhole) {
  struct Cut {
    std::string shown;
    std::size_t columns;
    std::string kept;
  };
  // A written-out control counts as one piece: "ab" and \x1B need 2 + 4 = 6 columns, so at 5 the
  // whole control goes. A kana or kanji takes two columns, so 5 columns hold two of them and one
  // column stays empty. \xZZ is no written-out control and may be cut anywhere.
  const Cut cuts[] = {
      {"ab\\x1Bc", 2, "ab"},       {"ab\\x1Bc", 5, "ab"},        {"ab\\x1Bc", 6, "ab\\x1B"},
      {"a\\u009Bb", 6, "a"},       {"a\\u009Bb", 7, "a\\u009B"}, {"書き込み", 5, "書き"},
      {"書き込み", 8, "書き込み"}, {"\\xZZ", 2, "\\x"},
  };
  for (const Cut& cut : cuts) {
    EXPECT_EQ(CutToWidth(cut.shown, cut.columns), cut.kept) << cut.shown << " in " << cut.columns;
  }
  EXPECT_EQ(DisplayWidth("KAV60に"), 7u);
  EXPECT_EQ(DisplayWidth("a\\x1B"), 5u);
}

// Text is safe for a terminal when showing it again changes nothing: no control character,
// no invalid byte.
void ExpectSafe(const std::string& output, const std::string& where) {
  // Taken line by line, because ShownText would write out the newlines that rightly part the
  // output.
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(ShownText(line), line) << where;
  }
}

const std::string Hostile[] = {
    "\x1B[2J\x1B]52;c;aGk=\x07\x1B]0;pwned\x07",
    "\x1B]0;T",
    "A\xC2\x9B"
    "2J",
    "\xE2\x80\xAE"
    "vak.exe",
    "\xFF\xFE",
    "a\rb\nc",
};

RunEvent Status(const std::string& text) { return StatusEvent{text, text, text}; }

// The fifth field stays empty and the other text fields all carry the text, so whichever of them
// the board shows for a failure is put to the test.
RunEvent Failed(const std::string& text) {
  return ResultEvent{UpdateOutcome::Failed, text, text, text, "", text, 0, {}};
}

RunEvent Succeeded(const std::string& version) {
  return ResultEvent{UpdateOutcome::Success, "", "", version, version, "KAV60", 4, {}};
}

// Takes the three ports of a board through different ends: port 0 succeeds, port 1 names its unit
// and then fails, port 2 is given up through Fail. The lines, table and summary are checked after
// that, when all three rows have something hostile to show.
TEST(ShownTextTest, EveryStationOutputShowsHostileTextSafely) {
  const auto now = StationBoard::Clock::now();
  for (const std::string& hostile : Hostile) {
    // The digit after the text keeps the three port names apart.
    StationBoard board({hostile + "0", hostile + "1", hostile + "2"}, 1024);
    std::string lines = board.Take(0, Status(hostile), now) + "\n";
    lines += board.Take(0, Succeeded("KAV60 " + hostile), now) + "\n";
    lines += board.Take(1, UnitEvent{hostile, hostile}, now) + "\n";
    lines += board.Take(1, Failed(hostile), now) + "\n";
    lines += board.Fail(2, hostile) + "\n";
    ExpectSafe(lines, "plain lines of " + ShownText(hostile));
    // Leaving the text out would also pass as safe, so it must be found in its shown form.
    EXPECT_NE(lines.find(ShownText("KAV60 " + hostile)), std::string::npos) << lines;
    // The narrow widths force cells to be cut, which must neither split a written-out control nor
    // let a line grow wider than asked.
    for (const std::size_t width : {80u, 24u, 13u}) {
      for (const std::string& line : board.Table(width)) {
        ExpectSafe(line, "table of " + ShownText(hostile));
        EXPECT_LE(DisplayWidth(line), width) << line;
      }
    }
    for (const std::string& line : board.SummaryLines()) ExpectSafe(line, "summary");
  }
}

TEST(ShownTextTest, PortsListShowsHostileUsbStringsSafely) {
  for (const std::string& hostile : Hostile) {
    host::SerialPortInfo port;
    port.device = "/dev/ttyUSB" + hostile;
    port.vendorId = "0403";
    port.productId = "6001";
    // With the device and the stable path, this puts the text into six fields of the port.
    port.manufacturer = port.product = port.serialNumber = port.friendlyName = hostile;
    port.stablePath = "/dev/serial/by-id/" + hostile;
    port.latencyTimerMs = 16;
    std::ostringstream out, warnings;
    PrintPorts({port}, false, out, warnings);
    ExpectSafe(out.str(), "ports of " + ShownText(hostile));
    ExpectSafe(warnings.str(), "warnings of " + ShownText(hostile));
    EXPECT_NE(out.str().find(ShownText(hostile)), std::string::npos) << out.str();
  }
}

}  // namespace
