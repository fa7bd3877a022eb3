// What kavflash prints of the worker's status lines: on a terminal, into a file or pipe,
// and as JSON.

#include "apps/kavflash/console/ConsoleForm.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "apps/kavflash/console/ConsolePrinter.h"
#include "apps/kavflash/console/OutputQueue.h"
#include "tests/support/CaseName.h"

namespace {

// Everything the form printed: the first block's progress when `afterProgress`, then the
// status line `text` if there is one.
std::string Printed(OutputMode mode, bool afterProgress, const std::optional<std::string>& text) {
  std::string printed;
  {
    // The writer has ended once the queue is gone, so `printed` is whole.
    TOutputQueue out([&printed](const std::string& written) {
      printed += written;
      return true;
    });
    ConsolePrinter printer(mode, out, 0, TryAgain::SameCommand);
    TConsoleForm form([&printer](const RunEvent& event) { printer.Print(event); });
    if (afterProgress) form.SetProgressPosition(0);
    if (text) form.SetProgressCaption(*text);
  }
  return printed;
}

struct StatusCase {
  const char* name;
  OutputMode mode;
  bool afterProgress;
  const char* text;
  // What the status line adds to the output.
  const char* printed;
};

// Listed by name, not as bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ConsoleStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ConsoleStatus, ShowsTheLineWithItsMeaning) {
  const StatusCase& c = GetParam();
  EXPECT_EQ(Printed(c.mode, c.afterProgress, c.text),
            Printed(c.mode, c.afterProgress, std::nullopt) + c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ConsoleStatus,
    ::testing::Values(
        StatusCase{"terminal_block", OutputMode::Terminal, true, "1",
                   "\n1 (block not acknowledged)\n"},
        StatusCase{"terminal_flash_write", OutputMode::Terminal, true, "2",
                   "\n2 (flash write not acknowledged)\n"},
        StatusCase{"terminal_other", OutputMode::Terminal, false, "COMポートを閉じています",
                   "COMポートを閉じています\n"},
        StatusCase{"plain_block", OutputMode::Plain, true, "1", "1 (block not acknowledged)\n"},
        StatusCase{"plain_flash_write", OutputMode::Plain, true, "2",
                   "2 (flash write not acknowledged)\n"},
        StatusCase{"plain_other", OutputMode::Plain, false, "KAV60を検出中です...",
                   "KAV60を検出中です...\n"},
        StatusCase{"plain_digits_that_mean_nothing", OutputMode::Plain, false, "12", "12\n"},
        StatusCase{"plain_controls_written_out", OutputMode::Plain, false, "\x1b]0;1\x07",
                   "\\x1B]0;1\\x07\n"},
        StatusCase{"json_block", OutputMode::Json, true, "1",
                   R"({"event":"status","text":"1","meaning":"block not acknowledged"})"
                   "\n"},
        StatusCase{"json_flash_write", OutputMode::Json, true, "2",
                   R"({"event":"status","text":"2","meaning":"flash write not acknowledged"})"
                   "\n"},
        StatusCase{"json_other_unchanged", OutputMode::Json, false, "COMポートを開いています",
                   R"({"event":"status","text":"COMポートを開いています"})"
                   "\n"}),
    CaseName());

}  // namespace
