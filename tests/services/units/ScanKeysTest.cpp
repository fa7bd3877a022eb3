// A scanner's keystrokes told from the operator's by their pace, on a clock the test moves.

#include "services/units/ScanKeys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// One key pressed `after` ms past the one before: "\n" for Enter, "\x1b" for Esc, else one
// character as UTF-8.
struct Press {
  std::string key;
  int after;
};

// Each character of `text` `gap` ms after the one before, the first `first` ms after the key
// before.
std::vector<Press> Typed(const std::string& text, int gap, int first) {
  std::vector<Press> presses;
  for (char c : text) presses.push_back({std::string(1, c), presses.empty() ? first : gap});
  return presses;
}

std::vector<Press> Then(std::vector<Press> presses, const std::vector<Press>& more) {
  presses.insert(presses.end(), more.begin(), more.end());
  return presses;
}

// What each Enter did: the scan it ended and "|", or "window|" when it was the window's.
std::string Play(const std::vector<Press>& presses) {
  ScanKeys keys;
  ScanKeys::Clock::time_point now{};
  std::string outcome;
  for (const Press& press : presses) {
    now += milliseconds(press.after);
    if (press.key == "\n") {
      const std::optional<std::string> scan = keys.Enter(now);
      outcome += (scan ? *scan : "window") + "|";
    } else if (press.key == "\x1b") {
      keys.Escape();
    } else {
      keys.Char(press.key, now);
    }
  }
  return outcome;
}

struct KeysCase {
  const char* what;
  std::vector<Press> presses;
  std::string outcome;
};

const KeysCase KeysCases[] = {
    {"a scanner's label and Enter", Then(Typed("KAV60-00000001", 4, 0), {{"\n", 4}}),
     "KAV60-00000001|"},
    {"keys 40 ms apart, as far as a scan's may be", Then(Typed("KAV6", 40, 0), {{"\n", 40}}),
     "KAV6|"},
    {"an Enter 41 ms after is the window's", Then(Typed("KAV6", 40, 0), {{"\n", 41}}), "window|"},
    {"a character 41 ms after starts the scan afresh",
     Then(Then(Typed("AB", 2, 0), Typed("KAV6", 2, 41)), {{"\n", 2}}), "KAV6|"},
    {"too few characters after a slow one",
     Then(Then(Typed("KA", 2, 0), Typed("V60", 2, 41)), {{"\n", 2}}), "window|"},
    {"as few characters as a scan may have", Then(Typed("K-01", 2, 0), {{"\n", 2}}), "K-01|"},
    {"a character fewer", Then(Typed("K-0", 2, 0), {{"\n", 2}}), "window|"},
    {"characters counted, not bytes", {{"日", 0}, {"本", 2}, {"Å", 2}, {"\n", 2}}, "window|"},
    {"four characters of several bytes",
     {{"日", 0}, {"本", 2}, {"Å", 2}, {"1", 2}, {"\n", 2}},
     "日本Å1|"},
    {"the operator's Enter alone", {{"\n", 500}}, "window|"},
    {"the operator typing at a person's pace", Then(Typed("abcd", 120, 0), {{"\n", 120}}),
     "window|"},
    {"Esc drops a scan begun", Then(Typed("KAV6", 2, 0), {{"\x1b", 2}, {"0", 2}, {"\n", 2}}),
     "window|"},
    {"an Enter after a scan is the window's again",
     Then(Typed("KAV6", 2, 0), {{"\n", 2}, {"\n", 2}}), "KAV6|window|"},
    {"an Enter the window took drops what was typed",
     Then(Then(Typed("KAV", 2, 0), {{"\n", 2}}), Then(Typed("6", 2, 2), {{"\n", 2}})),
     "window|window|"},
    {"two scans one after the other",
     Then(Then(Typed("KAV60-01", 3, 0), {{"\n", 3}}), Then(Typed("KAV60-02", 3, 200), {{"\n", 3}})),
     "KAV60-01|KAV60-02|"},
};

TEST(ScanKeys, TellsScansFromTheOperatorsKeys) {
  for (const KeysCase& c : KeysCases) EXPECT_EQ(Play(c.presses), c.outcome) << c.what;
}

TEST(ScanKeys, ShowsWhatIsTypedTowardsAScan) {
  ScanKeys keys;
  ScanKeys::Clock::time_point now{};
  keys.Char("K", now);
  keys.Char("A", now + milliseconds(2));
  EXPECT_EQ(keys.Typed(), "KA");
  keys.Char("V", now + milliseconds(2 + 41));
  EXPECT_EQ(keys.Typed(), "V");
  keys.Escape();
  EXPECT_EQ(keys.Typed(), "");
}

}  // namespace
