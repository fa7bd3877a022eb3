/*
 * Drives a StationBoard with hand-made JSON events and checks the counts, speeds, exit code and
 * table it derives. Events go in through Take with a port index and a time, and End reports a
 * port's exit code. Take returns the line to print, or an empty string when nothing changed. Since
 * the tests supply the time, rates can be checked exactly and without waiting.
 */
#include "cli/StationBoard.h"

#include <gtest/gtest.h>

#include "cli/ExitCodes.h"
#include "tests/support/CaseName.h"

namespace {

using Json = nlohmann::ordered_json;
using std::chrono::seconds;

// A fixed start time; events are placed at offsets from it instead of reading a clock.
const StationBoard::Clock::time_point T0{};

Json Status(const std::string& text) { return {{"event", "status"}, {"text", text}}; }
Json Progress(int percent) { return {{"event", "progress"}, {"percent", percent}}; }
// Builds a result event in which the error is filled for a failed unit and the version for a
// successful one. The missed acknowledgements all go under writeBuffer, so a test sets the retry
// count with one number.
Json Result(const std::string& outcome, std::uint64_t blocks = 4, std::uint64_t missed = 0) {
  return {
      {"event", "result"},
      {"outcome", outcome},
      {"error", outcome == "failed" ? "KAVの検出に失敗しました" : ""},
      {"version", outcome == "success" ? "KAV60 V2.00" : ""},
      {"model", "KAV60"},
      {"blocks", blocks},
      {"retries", {{"probeTries", 1}, {"missedAcks", {{"writeBuffer", missed}, {"erase", 0}}}}}};
}

TEST(StationBoardTest, OneUnitFromStatusToResult) {
  StationBoard board({"/dev/ttyUSB0"}, 102400);
  EXPECT_EQ(board.Take(0, Status("KAVを検出中"), T0), "/dev/ttyUSB0: KAVを検出中");
  EXPECT_EQ(board.Take(0, Progress(0), T0 + seconds(10)), "/dev/ttyUSB0: 0 %");
  EXPECT_EQ(board.Take(0, Progress(0), T0 + seconds(11)), "") << "nothing new";
  board.Take(0, Progress(50), T0 + seconds(20));
  // Held by reference, so the checks after the result see the updated port.
  const StationBoard::Port& port = board.Ports()[0];
  // From 0 % at 10 s to 50 % at 20 s, half of the 102400 bytes went out: 51200 / 10 = 5120 bytes a
  // second. The other half then needs 10 s more. The repeated 0 % at 11 s does not restart the
  // measurement.
  EXPECT_DOUBLE_EQ(port.bytesPerSecond, 51200.0 / 10);
  EXPECT_DOUBLE_EQ(port.secondsLeft, 10);
  EXPECT_EQ(board.Take(0, Result("success", 400, 2), T0 + seconds(40)),
            "/dev/ttyUSB0: 更新完了 KAV60 V2.00");
  EXPECT_EQ(port.updated, 1);
  EXPECT_EQ(port.model, "KAV60");
  // Counted from the first status at T0, not from the first progress at 10 s.
  EXPECT_DOUBLE_EQ(port.unitSeconds, 40);
  // 2 missed acknowledgements in 400 blocks make 5 per 1000; the single probe try adds nothing.
  EXPECT_DOUBLE_EQ(board.RetriesPer1000Blocks(0), 5);
  board.End(0, ExitSuccess, "");
  EXPECT_TRUE(board.AllEnded());
  EXPECT_EQ(board.ExitCode(), ExitSuccess);
}

TEST(StationBoardTest, ARunThatEndsWithoutItsOutcomeFailed) {
  StationBoard board({"A", "B", "C"}, 1024);
  board.Take(0, Status("KAVを検出中"), T0);
  board.End(0, -1, "the run ended without a result");
  // This port never sent an event, yet its nonzero exit code still counts as a failed unit.
  board.End(1, 64, "usage");
  // Stopped at once mid-run: cancelled, as its exit code says.
  board.Take(2, Status("KAVを検出中"), T0);
  board.End(2, ExitCancelled, "");
  EXPECT_EQ(board.Ports()[0].failed, 1);
  EXPECT_EQ(board.Ports()[1].failed, 1);
  EXPECT_EQ(board.Ports()[2].cancelled, 1);
  EXPECT_EQ(board.ExitCode(), ExitFailed);
  EXPECT_EQ(board.Summary()["ports"][0]["failed"], 1);
}

struct ExitCase {
  const char* name;
  std::vector<std::string> outcomes;  // one unit per port
  int exitCode;
};

class StationExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(StationExitCode, EveryUnitCounts) {
  std::vector<std::string> ports;
  for (std::size_t i = 0; i < GetParam().outcomes.size(); ++i)
    ports.push_back("P" + std::to_string(i));
  StationBoard board(ports, 1024);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    board.Take(i, Status("KAVを検出中"), T0);
    board.Take(i, Result(GetParam().outcomes[i]), T0);
    // The run itself ends with success for each port, so a failed or cancelled exit code can come
    // from the result events alone.
    board.End(i, ExitSuccess, "");
  }
  EXPECT_EQ(board.ExitCode(), GetParam().exitCode);
  EXPECT_EQ(board.Summary()["exitCode"], GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StationExitCode,
    ::testing::Values(ExitCase{"all_succeeded", {"success", "success"}, ExitSuccess},
                      ExitCase{"one_failed", {"success", "failed"}, ExitFailed},
                      ExitCase{"failed_beats_cancelled", {"cancelled", "failed"}, ExitFailed},
                      ExitCase{"one_cancelled", {"success", "cancelled"}, ExitCancelled}),
    CaseName());

struct FlagCase {
  const char* name;
  std::vector<std::uint64_t> missedPer1000;
  std::vector<bool> flagged;
};

class StationFlag : public ::testing::TestWithParam<FlagCase> {};

TEST_P(StationFlag, APortWhoseRetriesStandOut) {
  // The ports share one name, so the board has to keep them apart by index.
  std::vector<std::string> ports(GetParam().missedPer1000.size(), "P");
  StationBoard board(ports, 1024);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    board.Take(i, Status("x"), T0);
    // With 1000 blocks, the missed count is itself the rate per 1000.
    board.Take(i, Result("success", 1000, GetParam().missedPer1000[i]), T0);
  }
  for (std::size_t i = 0; i < ports.size(); ++i)
    EXPECT_EQ(board.Flagged(i), GetParam().flagged[i]) << i;
}

// A port is flagged when its rate is high both in itself and against the others: 40 beside 1 and 2
// is, while 30, 32 and 31 together are not. With no other port to compare, 12 is flagged and 9 is
// not.
INSTANTIATE_TEST_SUITE_P(
    Rates, StationFlag,
    ::testing::Values(FlagCase{"clean", {0, 1, 2}, {false, false, false}},
                      FlagCase{"one_bad_cable", {1, 40, 2}, {false, true, false}},
                      FlagCase{"all_alike", {30, 32, 31}, {false, false, false}},
                      FlagCase{"alone_and_bad", {12}, {true}},
                      FlagCase{"alone_below_floor", {9}, {false}}),
    CaseName());

TEST(StationBoardTest, TableLinesFitTheTerminal) {
  StationBoard board({"/dev/ttyUSB0"}, 1024);
  board.Take(0, Status("KAV60にファームウェアを書き込み中です..."), T0);
  for (const std::size_t width : {80u, 40u, 33u}) {
    for (const std::string& line : board.Table(width)) EXPECT_LE(DisplayWidth(line), width) << line;
  }
  // Width is counted in terminal columns, not bytes: five Latin characters take one each and the
  // kana takes two.
  EXPECT_EQ(DisplayWidth("KAV60に"), 7u);
  // Each of these characters is two columns wide, so a third would reach column 6; the cut stays
  // at 4 rather than split a character.
  EXPECT_EQ(CutToWidth("書き込み", 5), "書き");
}

}  // namespace
