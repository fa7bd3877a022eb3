/*
 * Feeds a station board hand-made run events at chosen times and checks what it says and counts
 * for each port. Events go in through Take by port index, which returns the line to print, or an
 * empty string when there is nothing to say. Fail marks a port as failed from outside its run, and
 * End closes it with the run's exit code and an error text. The checks read the state back through
 * Ports, Table, Summary, SummaryLines and ExitCode. The shown language outlives a test, so a test
 * that changes it sets it back to English.
 */
#include "services/station/StationBoard.h"

#include <gtest/gtest.h>

#include "services/runs/ExitCodes.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"
#include "tests/support/CaseName.h"

namespace {

using std::chrono::seconds;

// The clock's epoch. Every time in these tests is given as an offset from it, so rates and
// durations come out exact and no test waits.
const StationBoard::Clock::time_point T0{};

RunEvent Status(const std::string& text) { return StatusEvent{text, "", ""}; }
RunEvent Progress(int percent) { return ProgressEvent{percent}; }
// Only a failed unit carries an error and only a successful one a version. All missed
// acknowledgements go under WriteBuffer, so a test's retry rate is simply missed * 1000 / blocks.
RunEvent Result(UpdateOutcome outcome, std::uint64_t blocks = 4, std::uint64_t missed = 0) {
  ResultEvent result;
  result.outcome = outcome;
  result.error = outcome == UpdateOutcome::Failed ? "KAVの検出に失敗しました" : "";
  result.version = outcome == UpdateOutcome::Success ? "KAV60 V2.00" : "";
  result.model = "KAV60";
  result.blocks = blocks;
  result.lineTrouble.probeTries = 1;
  result.lineTrouble.missedAcks[BootCommandIndex(TBootCommandKind::WriteBuffer)] = missed;
  return result;
}

TEST(StationBoardTest, OneUnitFromStatusToResult) {
  // The second argument is the image's length in bytes, from which the board turns percentages
  // into bytes: 50 % of 102400 is 51200.
  StationBoard board({"/dev/ttyUSB0"}, 102400);
  EXPECT_EQ(board.Take(0, Status("KAVを検出中"), T0), "/dev/ttyUSB0: KAVを検出中");
  EXPECT_EQ(board.Take(0, Progress(0), T0 + seconds(10)), "/dev/ttyUSB0: 0 %");
  EXPECT_EQ(board.Take(0, Progress(0), T0 + seconds(11)), "") << "nothing new";
  board.Take(0, Progress(50), T0 + seconds(20));
  // A reference into the board, not a copy: the checks after the result below read the new figures
  // through it.
  const StationBoard::Port& port = board.Ports()[0];
  // The rate counts from the first progress at 10 s, not from the status at 0 s: 51200 bytes in
  // the 10 s up to 20 s is 5120 bytes per second. The other 51200 bytes then need 10 s more.
  EXPECT_DOUBLE_EQ(port.bytesPerSecond, 51200.0 / 10);
  EXPECT_DOUBLE_EQ(port.secondsLeft, 10);
  EXPECT_EQ(board.Take(0, Result(UpdateOutcome::Success, 400, 2), T0 + seconds(40)),
            "/dev/ttyUSB0: 更新完了 KAV60 V2.00");
  EXPECT_EQ(port.units.succeeded, 1);
  EXPECT_EQ(port.model, "KAV60");
  // The unit's time does include the detection before the first progress: from the status at 0 s
  // to the result at 40 s.
  EXPECT_DOUBLE_EQ(port.unitSeconds, 40);
  // 2 missed over 400 blocks is 5 per 1000.
  EXPECT_DOUBLE_EQ(board.MissedAcksPer1000Blocks(0), 5);
  board.End(0, ExitSuccess, "");
  EXPECT_TRUE(board.AllEnded());
  EXPECT_EQ(board.ExitCode(), ExitSuccess);
}

// A fixture stopped while it waits for the next unit, or for the last one to be taken away,
// waits no longer: its tile and line keep the last unit's outcome only.
TEST(StationBoardTest, AFixturesWaitEndsWithItsRun) {
  for (const char* waiting : {"次のKAVを待っています", "KAVを取り外してください"}) {
    StationBoard board({"A"}, 1024);
    board.Take(0, Status("KAVを検出中"), T0);
    board.Take(0, Result(UpdateOutcome::Success), T0 + seconds(5));
    board.Take(0, UnitEvent{"removal", waiting}, T0 + seconds(6));
    // Shows that the wait did reach the stage; without this, the empty stage after End would prove
    // nothing.
    ASSERT_EQ(board.Ports()[0].stage, waiting);
    board.End(0, ExitSuccess, "");
    EXPECT_EQ(board.Ports()[0].stage, "") << waiting;
    EXPECT_EQ(board.Ports()[0].outcome, "更新完了 KAV60 V2.00");
  }
}

// Counted as failed, and said as interrupted, as its record has it.
// A run that refuses a scan asks for the next at once: the refusal stays the port's stage,
// for the operator to read, until the run goes on with another serial.
TEST(StationBoardTest, ARefusedScanStaysInViewWhileTheRunAsksAgain) {
  const std::string refusal = "the serial \"X\" does not match the job's unit pattern KAV*";
  // The event after the repeated ask decides the stage: another ask leaves the refusal standing,
  // while a wait or a status replaces it.
  const struct {
    const char* name;
    RunEvent next;
    std::string stage;
  } cases[] = {
      {"the run asks again", UnitEvent{"scan", "KAVのラベルを読み取ってください"}, refusal},
      {"its fixture waits", UnitEvent{"waiting", "次のKAVを待っています"}, "次のKAVを待っています"},
      {"a unit begins", Status("KAVを検出中"), "KAVを検出中"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StationBoard board({"A"}, 1024);
    board.Take(0, UnitEvent{"scan", "KAVのラベルを読み取ってください"}, T0);
    EXPECT_EQ(board.Take(0, UnitEvent{"refused", refusal}, T0), "A: " + refusal);
    // The ask that follows the refusal at once. Taken like any other stage text, it would wipe the
    // reason before the operator could read it.
    board.Take(0, UnitEvent{"scan", "KAVのラベルを読み取ってください"}, T0);
    board.Take(0, c.next, T0);
    EXPECT_EQ(board.Ports()[0].stage, c.stage);
    // Once gone on, the next ask shows as an ask.
    board.Take(0, UnitEvent{"scan", "KAVのラベルを読み取ってください"}, T0);
    // In the first case the run has done nothing but ask, so the refusal still stands and this
    // check does not apply.
    if (c.stage != refusal) {
      EXPECT_EQ(board.Ports()[0].stage, "KAVのラベルを読み取ってください");
    }
  }
}

// With no result event, End itself has to settle the unit: as cancelled for ExitCancelled, as
// failed for the other codes here.
TEST(StationBoardTest, ARunThatEndsWithoutItsOutcomeFailed) {
  StationBoard board({"A", "B", "C"}, 1024);
  board.Take(0, Status("KAVを検出中"), T0);
  board.End(0, -1, "the run ended without a result");
  // This port never sent an event, yet a run that ends with an error before its first unit still
  // counts as one failed.
  board.End(1, 64, "usage");
  // Stopped at once mid-run: cancelled, as its exit code says.
  board.Take(2, Status("KAVを検出中"), T0);
  board.End(2, ExitCancelled, "");
  EXPECT_EQ(board.Ports()[0].units.failed, 1);
  EXPECT_EQ(board.Ports()[0].outcome, "途中で終了: the run ended without a result");
  EXPECT_EQ(board.Ports()[1].units.failed, 1);
  EXPECT_EQ(board.Ports()[2].units.cancelled, 1);
  // One port was cancelled and two failed; the failures decide the station's code.
  EXPECT_EQ(board.ExitCode(), ExitFailed);
  EXPECT_EQ(board.Summary().ports[0].units.failed, 1);
}

// Fail settles the port for good. The later success and the cancelled exit code must neither
// change its outcome nor count a second unit.
TEST(StationBoardTest, APortFailedByTheStationStaysFailed) {
  StationBoard board({"A", "B"}, 1024);
  board.Take(0, Status("KAVを検出中"), T0);
  EXPECT_EQ(board.Fail(0, "its run sent a line that is not an event (not JSON): x"),
            "A: 失敗: its run sent a line that is not an event (not JSON): x");
  EXPECT_EQ(board.Fail(0, "again"), "") << "one failure per port";
  // What the run says afterwards no longer counts, nor does how it ended.
  EXPECT_EQ(board.Take(0, Result(UpdateOutcome::Success), T0), "");
  board.End(0, ExitCancelled, "");
  board.Take(1, Status("KAVを検出中"), T0);
  board.Take(1, Result(UpdateOutcome::Success), T0);
  board.End(1, ExitSuccess, "");
  // One unit in all: the second Fail, the late result and End added nothing to the first failure.
  EXPECT_EQ(board.Ports()[0].units.Summary(), "1 unit: 0 succeeded, 1 failed, 0 cancelled");
  EXPECT_EQ(board.Ports()[1].units.succeeded, 1);
  EXPECT_TRUE(board.AllEnded());
  EXPECT_EQ(board.ExitCode(), ExitFailed);
}

struct ExitCase {
  const char* name;
  std::vector<UpdateOutcome> outcomes;  // one unit per port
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
    // Each run ends with ExitSuccess, whatever its unit's outcome, so the expected code can come
    // only from the counted outcomes.
    board.End(i, ExitSuccess, "");
  }
  EXPECT_EQ(board.ExitCode(), GetParam().exitCode);
  EXPECT_EQ(board.Summary().exitCode, GetParam().exitCode);
}

// A single failed port makes the station fail, even beside a cancelled one; ExitCancelled needs a
// cancelled port and no failed one.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, StationExitCode,
    ::testing::Values(
        ExitCase{"all_succeeded", {UpdateOutcome::Success, UpdateOutcome::Success}, ExitSuccess},
        ExitCase{"one_failed", {UpdateOutcome::Success, UpdateOutcome::Failed}, ExitFailed},
        ExitCase{"failed_beats_cancelled",
                 {UpdateOutcome::Cancelled, UpdateOutcome::Failed},
                 ExitFailed},
        ExitCase{
            "one_cancelled", {UpdateOutcome::Success, UpdateOutcome::Cancelled}, ExitCancelled}),
    CaseName());

// Each port writes 1000 blocks, so the missed count given here is its rate per 1000 as well. The
// two lists run in step, one entry per port.
struct LineTroubleCase {
  const char* name;
  std::vector<std::uint64_t> missedPer1000;
  std::vector<bool> lineTrouble;
};

class StationLineTrouble : public ::testing::TestWithParam<LineTroubleCase> {};

TEST_P(StationLineTrouble, APortThatMissesManyMoreAcksIsLineTrouble) {
  // All the ports share one name, which does no harm here because the board is addressed by index.
  std::vector<std::string> ports(GetParam().missedPer1000.size(), "P");
  StationBoard board(ports, 1024);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    board.Take(i, Status("x"), T0);
    board.Take(i, Result(UpdateOutcome::Success, 1000, GetParam().missedPer1000[i]), T0);
  }
  // Asked only once every port has its result, since a port's rate is judged against the others'.
  for (std::size_t i = 0; i < ports.size(); ++i)
    EXPECT_EQ(board.IsLineTrouble(i), GetParam().lineTrouble[i]) << i;
}

// A port must both pass a floor and stand out from the rest. 40 beside 1 and 2 is trouble, while
// 30, 32 and 31 are alike and none is. A port alone has only the floor, which lies above 9 and no
// higher than 12.
INSTANTIATE_TEST_SUITE_P(
    Rates, StationLineTrouble,
    ::testing::Values(LineTroubleCase{"clean", {0, 1, 2}, {false, false, false}},
                      LineTroubleCase{"one_bad_cable", {1, 40, 2}, {false, true, false}},
                      LineTroubleCase{"all_alike", {30, 32, 31}, {false, false, false}},
                      LineTroubleCase{"alone_and_bad", {12}, {true}},
                      LineTroubleCase{"alone_below_floor", {9}, {false}}),
    CaseName());

TEST(StationBoardTest, APortThatNeverGotABlockThroughIsLineTrouble) {
  StationBoard board({"A", "B", "C"}, 1024);
  for (std::size_t i = 0; i < 3; ++i) board.Take(i, Status("x"), T0);
  board.Take(0, Result(UpdateOutcome::Success, 1000, 1), T0);
  board.Take(1, Result(UpdateOutcome::Failed, 0, 10), T0);
  board.Take(2, Result(UpdateOutcome::Failed, 0, 0), T0);
  // With no block written the rate is reckoned as if there had been one: 10 * 1000 / 1. This
  // avoids a division by zero and still puts the port far above the others.
  EXPECT_DOUBLE_EQ(board.MissedAcksPer1000Blocks(1), 10'000);
  EXPECT_TRUE(board.IsLineTrouble(1));
  EXPECT_DOUBLE_EQ(board.MissedAcksPer1000Blocks(2), 0);
  EXPECT_FALSE(board.IsLineTrouble(2)) << "a port that failed for another reason, a pulled adapter";
}

// A status line that has a meaning shows it as kavflash's own output does, in the port's
// line and in the table's STAGE column.
TEST(StationBoardTest, AStatusShowsItsMeaningBesideItsText) {
  struct Case {
    StatusEvent status;
    const char* shown;
  };
  // An empty meaning leaves the text alone, without brackets. An escape character in a meaning
  // must come out as the visible text \x1B, or it would act on the terminal.
  const Case cases[] = {
      {{"1", "KAV60", "block not acknowledged"}, "1 (block not acknowledged)"},
      {{"2", "KAV60", "flash write not acknowledged"}, "2 (flash write not acknowledged)"},
      {{"KAV60を検出中です...", "", ""}, "KAV60を検出中です..."},
      // The meaning comes from the run's line, so it is outside text.
      {{"1", "KAV60", "\x1b[2J"}, "1 (\\x1B[2J)"},
  };
  for (const Case& c : cases) {
    StationBoard board({"A"}, 1024);
    EXPECT_EQ(board.Take(0, c.status, T0), std::string("A: ") + c.shown);
    // Wide enough that no stage text here is cut.
    const std::vector<std::string> table = board.Table(200);
    ASSERT_EQ(table.size(), 2u);
    // A byte offset from the heading fits the row as well, because everything before the stage is
    // ASCII in both lines.
    EXPECT_EQ(table[1].substr(table[0].find("STAGE")), c.shown) << table[1];
  }
}

TEST(StationBoardTest, TableLinesFitTheTerminal) {
  StationBoard board({"/dev/ttyUSB0"}, 1024);
  board.Take(0, Status("KAV60にファームウェアを書き込み中です..."), T0);
  // Widths are terminal columns, not bytes: a Japanese character takes two columns but three bytes
  // in UTF-8, so a limit on bytes would cut in the wrong place.
  for (const std::size_t width : {80u, 40u, 33u}) {
    for (const std::string& line : board.Table(width)) EXPECT_LE(DisplayWidth(line), width) << line;
  }
}

}  // namespace

namespace {

// The station's end lines in each language: the same figures, the trouble said after them.
TEST(StationBoardTest, TheEndLinesAreInTheShownLanguage) {
  // No status comes first, so the expected 4.0 and 2.0 seconds per unit are counted from T0.
  StationBoard board({"A", "B"}, 1024);
  board.Take(0, Result(UpdateOutcome::Success, 1000, 0), T0 + seconds(4));
  board.Take(1, Result(UpdateOutcome::Failed, 1000, 200), T0 + seconds(2));
  const std::vector<std::string> english = board.SummaryLines();
  SetShownLanguage(Language::Japanese);
  const std::vector<std::string> japanese = board.SummaryLines();
  // Set back before the checks, so that later tests in this program find English again.
  SetShownLanguage(Language::English);
  EXPECT_EQ(english, (std::vector<std::string>{
                         "A: 1 updated, 0 failed, 0 cancelled; 4.0 s per unit; 0.0 retries per "
                         "1000 blocks",
                         "B: 0 updated, 1 failed, 0 cancelled; 2.0 s per unit; 200.0 retries per "
                         "1000 blocks -- many retries: check the cable and the adapter"}));
  EXPECT_EQ(japanese,
            (std::vector<std::string>{
                "A: 更新 1台、失敗 0台、中断 0台。1台 4.0 秒。1000ブロックあたり再送 0.0 回",
                "B: 更新 0台、失敗 1台、中断 0台。1台 2.0 秒。1000ブロックあたり再送 200.0 "
                "回 -- 再送が多い: ケーブルとアダプタを確認してください"}));
}

}  // namespace

namespace {

// The table's headings in each language, each over its column: the port names line up
// under a heading wider than they are.
TEST(StationBoardTest, TheTableHeadingsAreInTheShownLanguage) {
  struct Case {
    Language language;
    std::string heading;
  };
  const Case cases[] = {
      {Language::English, "PORT  MODEL    %  B/s     LEFT   STAGE"},
      {Language::Japanese, "ポート  機種     %  B/s     残り   状態"},
  };
  for (const Case& c : cases) {
    SetShownLanguage(c.language);
    StationBoard board({"A"}, 1024);
    board.Take(0, Status("KAV60を検出中です..."), T0);
    const std::vector<std::string> table = board.Table(200);
    // Has to come before the ASSERT below, which leaves the test when it fails and would leave
    // Japanese set for the tests after it.
    SetShownLanguage(Language::English);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0], c.heading);
    const std::size_t stage = c.heading.find(c.language == Language::English ? "STAGE" : "状態");
    // Compared in columns, since byte offsets differ between the lines: ポート is 9 bytes but 6
    // columns wide. The stage starts at column 33 in English and 35 in Japanese, the two extra
    // columns coming from the wider port heading. The model is still empty, so the first KAV60 in
    // the row is the stage's.
    EXPECT_EQ(DisplayWidth(table[1].substr(0, table[1].find("KAV60を"))),
              DisplayWidth(table[0].substr(0, stage)))
        << table[1];
  }
}

}  // namespace
