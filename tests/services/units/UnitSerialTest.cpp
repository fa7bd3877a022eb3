// A unit's serial as keyboard-wedge scanners really type it, checked before the unit is touched.

#include "services/units/UnitSerial.h"

#include <gtest/gtest.h>

#include <sstream>

#include "services/units/ScanReader.h"
#include "tests/support/IsOk.h"

namespace {

// A pattern that does not compile fails the test but still gives back a default one, so the
// remaining cases run instead of ending in a read of a value that is not there.
UnitPattern Pattern(const std::string& text) {
  Result<UnitPattern> pattern = UnitPattern::Compile(text);
  EXPECT_TRUE(IsOk(pattern)) << text;
  return pattern ? std::move(pattern).Value() : UnitPattern{};
}

struct ScanCase {
  const char* what;
  std::string scan;
  // Empty when the job sets no pattern; such a pattern matches whatever the serial is.
  std::string pattern;
  // The serial taken, or empty when refused with `refusal`.
  std::string serial;
  std::string refusal = {};
};

// Has to stand before ScanCases, which copies it: objects of one source file are initialised in
// the order they are written.
const std::string Longest(MaxSerialLength, '7');

// What a scanner or a hand adds at the ends (spaces, Tab, CR, LF) is trimmed before the pattern is
// tried; a space inside stays. A refusal quotes the scan with its controls written out, and of 300
// characters it shows 80 and three dots. The pattern must match the whole serial, so one character
// too many at either end is refused.
const ScanCase ScanCases[] = {
    {"a label", "KAV60-00000001", "", "KAV60-00000001"},
    {"Enter as CR LF", "KAV60-00000001\r\n", "", "KAV60-00000001"},
    {"Enter as CR", "KAV60-00000001\r", "", "KAV60-00000001"},
    {"stray spaces and a Tab suffix", "  KAV60-00000001 \t", "", "KAV60-00000001"},
    {"a space inside is the label's", "KAV 60", "", "KAV 60"},
    {"as long as a serial may be", Longest, "", Longest},
    {"a character longer", Longest + "7", "", "",
     "the serial \"" + Longest + "7\" is longer than 64 characters"},
    {"a line gone wrong, cut where it is shown", std::string(300, 'A'), "", "",
     "the serial \"" + std::string(80, 'A') + "...\" is longer than 64 characters"},
    {"empty", "", "", "", "the serial is empty"},
    {"spaces only", " \t \r\n", "", "", "the serial is empty"},
    {"a scanner's STX prefix", "\x02KAV60-00000001", "", "",
     "the serial \"\\x02KAV60-00000001\" holds a control character"},
    {"a GS1 group separator",
     "0104912345\x1d"
     "21KAV",
     "", "", "the serial \"0104912345\\x1D21KAV\" holds a control character"},
    {"an escape sequence", "KAV\x1b[2J", "", "",
     "the serial \"KAV\\x1B[2J\" holds a control character"},
    {"DEL", "KAV\x7f", "", "", "the serial \"KAV\\x7F\" holds a control character"},
    {"full-width letters of an input method", "ＫＡＶ６０", "", "",
     "the serial \"ＫＡＶ６０\" holds characters other than ASCII (is an input method on?)"},
    {"bytes that are not UTF-8", "KAV\xff", "", "",
     "the serial \"KAV\xef\xbf\xbd\" holds characters other than ASCII (is an input method on?)"},
    {"the job's pattern", "KAV60-00000001", "KAV60-[0-9]{8}", "KAV60-00000001"},
    {"the pattern, after trimming", " KAV60-00000001\r\n", "KAV60-[0-9]{8}", "KAV60-00000001"},
    {"the pattern matched whole, not a part at the end", "XKAV60-00000001", "KAV60-[0-9]{8}", "",
     "the serial \"XKAV60-00000001\" does not match the job's unit pattern KAV60-[0-9]{8}"},
    {"not a part at the start", "KAV60-000000012", "KAV60-[0-9]{8}", "",
     "the serial \"KAV60-000000012\" does not match the job's unit pattern KAV60-[0-9]{8}"},
    {"Caps Lock on", "kav60-00000001", "KAV60-[0-9]{8}", "",
     "the serial \"kav60-00000001\" does not match the job's unit pattern KAV60-[0-9]{8}"},
    {"a pattern of alternatives, whole", "B2", "A1|B2", "B2"},
};

TEST(UnitSerialTest, EachScanIsTakenOrRefusedShowingWhatWasRead) {
  for (const ScanCase& c : ScanCases) {
    const Result<std::string> serial = CheckSerial(c.scan, Pattern(c.pattern));
    if (c.refusal.empty()) {
      ASSERT_TRUE(IsOk(serial)) << c.what;
      EXPECT_EQ(*serial, c.serial) << c.what;
    } else {
      EXPECT_FALSE(serial) << c.what;
      EXPECT_EQ(serial.Reason(), c.refusal) << c.what;
      // A refusal must stay on one line, whatever line ends the scan held.
      EXPECT_EQ(serial.Reason().find_first_of("\r\n"), std::string::npos) << c.what;
    }
  }
}

// Tries each form of expression on serials it must take and on near misses. An empty pattern takes
// anything, but an empty alternative, as in A|B2|, takes only the empty serial. A hyphen first in
// a class, as in [-A], is a plain character and makes no range.
TEST(UnitPatternTest, EachFormMatchesWholeSerialsOnly) {
  const struct {
    const char* pattern;
    std::vector<std::string> matched;
    std::vector<std::string> unmatched;
  } cases[] = {
      {"KAV60-[0-9]{8}",
       {"KAV60-00000001", "KAV60-99999999"},
       {"KAV60-0000001", "KAV60-000000011", "KAV61-00000001", "kav60-00000001", ""}},
      {"^KAV60-\\d{8}$", {"KAV60-12345678"}, {"KAV60-1234567a"}},
      {"K[A-Z]{2}-[^-]+", {"KAV-7", "KXY-abc"}, {"Kav-7", "KAV--", "KAV-"}},
      {"A|B2|", {"A", "B2", ""}, {"B", "AB2"}},
      {"(AB)+C?", {"AB", "ABABC"}, {"", "ABA", "C"}},
      {"X{2,}Y{0,1}", {"XX", "XXXXY"}, {"X", "XXYY"}},
      {"X{1,3}", {"X", "XXX"}, {"", "XXXX"}},
      {".*-\\.\\*", {"-.*", "anything-.*"}, {"-x*", "-."}},
      {"[\\]\\-a]+", {"]", "-a]"}, {"b"}},
      {"\\w\\s\\W\\S\\D", {"_ -xx"}, {"_ _xx", "_ -x1"}},
      {"[-A]", {"-", "A"}, {"B"}},
      {"", {"", "anything"}, {}},
      // What backtracks for ever in other engines takes a step per character here.
      {"(a*)*c", {"aaac"}, {std::string(10000, 'a') + "b"}},
      {"(a|a)*(a|a)*(a|a)*b", {"aab"}, {std::string(5000, 'a')}},
  };
  for (const auto& c : cases) {
    const UnitPattern pattern = Pattern(c.pattern);
    for (const std::string& serial : c.matched) {
      EXPECT_TRUE(pattern.Matches(serial)) << c.pattern << " on " << serial;
    }
    for (const std::string& serial : c.unmatched) {
      // Cut to 40 characters, since some of these serials are thousands long and would flood the
      // failure message.
      EXPECT_FALSE(pattern.Matches(serial)) << c.pattern << " on " << serial.substr(0, 40);
    }
  }
}

TEST(UnitPatternTest, APatternOfNoFormIsRefusedSayingWhy) {
  const struct {
    const char* pattern;
    const char* problem;
  } cases[] = {
      {"KAV60-[0-9", "a [ without its ]"},
      {"(KAV", "a ( without its )"},
      {"KAV)", "a ) without its ("},
      {"KAV{2,1}", "a {n,m} with m below n"},
      {"KAV{", "a { without a count"},
      {"KAV{2", "a { without its }"},
      {"KAV{2,x}", "a {n, without a count or }"},
      {"*KAV", "a * with nothing to repeat"},
      {"K|+", "a + with nothing to repeat"},
      {"KAV\\", "a \\ at the end"},
      {"KAV\\1", "an unknown escape \\1"},
      {"[z-a]", "a range [x-y] with y before x"},
      {"K^", "a ^ after the start"},
      {"K$V", "a $ before the end"},
      {"K{1001}", "a count above 1000"},
      {"K{1000}", ""},
      {"(K{100}){100}", "it repeats so much that it would take more than 10000 states"},
      {"(K{99}){100}", ""},
  };
  for (const auto& c : cases) {
    const Result<UnitPattern> pattern = UnitPattern::Compile(c.pattern);
    if (*c.problem == '\0') {
      EXPECT_TRUE(IsOk(pattern)) << c.pattern;
      continue;
    }
    EXPECT_FALSE(pattern) << c.pattern;
    // The whole message is compared, so it has to quote the pattern as it was given, before the
    // problem.
    EXPECT_EQ(pattern.Reason(),
              std::string("the unit pattern ") + c.pattern +
                  " is not a regular expression of the forms kavflash takes: " + c.problem);
  }
}

TEST(ScanReaderTest, EachLineIsAScanWhateverEndsItAndEmptyOnesArePassedOver) {
  // Holds CR LF, a lone CR and a lone LF as line ends, then lines that are empty or only blanks, a
  // line of 5000 characters and a last one without an end.
  std::istringstream in("KAV-1\r\nKAV-2\rKAV-3\n\n \t\r\n\r\rKAV-4\r\n" + std::string(5000, 'x') +
                        "\nKAV-5");
  // The LF after this CR belongs to the same line end and must not show up as a scan of its own.
  EXPECT_EQ(ReadScan(in, 64), "KAV-1");
  EXPECT_EQ(ReadScan(in, 64), "KAV-2");
  EXPECT_EQ(ReadScan(in, 64), "KAV-3");
  EXPECT_EQ(ReadScan(in, 64), "KAV-4");
  // A long line is kept only so far, and its rest does not become the next scan.
  EXPECT_EQ(ReadScan(in, 64), std::string(64, 'x'));
  // The last line needs no end.
  EXPECT_EQ(ReadScan(in, 64), "KAV-5");
  // The end of the input is no value at all, which a caller can tell from a scan.
  EXPECT_EQ(ReadScan(in, 64), std::nullopt);
}

TEST(ScanReaderTest, TheEndOfTheInputAfterEmptyLinesIsNoScan) {
  std::istringstream in("\r\n  \n");
  EXPECT_EQ(ReadScan(in, 64), std::nullopt);
}

// ScanKept has to be greater than the longest serial. Were a line cut to 64 characters, what is
// left of an overlong one would pass CheckSerial as a good serial; cut to 1024 it is still
// refused.
TEST(ScanReaderTest, WhatKavflashKeepsShowsThatALineIsTooLong) {
  std::istringstream in(std::string(100000, '9') + "\n");
  const std::optional<std::string> scan = ReadScan(in, ScanKept);
  ASSERT_TRUE(scan);
  EXPECT_EQ(scan->size(), 1024u);
  EXPECT_FALSE(CheckSerial(*scan, {}));
}

}  // namespace
