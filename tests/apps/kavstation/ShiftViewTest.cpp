// What the window shows of the day from the records: the local day's units per adapter, the
// last ones and the yields of the units named by serial, whatever the store holds of other
// days.
#include "apps/kavstation/ShiftView.h"

#include <gtest/gtest.h>

#include <future>

#include "apps/kavstation/ShiftReader.h"
#include "services/recording/Recording.h"
#include "services/recording/UnitRecorder.h"
#include "services/text/Catalog.h"
#include "tests/support/IsOk.h"
#include "tests/support/LocalZone.h"
#include "tests/support/TempDir.h"

namespace {

// The parsed time is dereferenced unchecked, so the text must be a valid record time.
RecordInstant At(const char* utc) { return *ParseRecordTime(utc); }

// Uses the port as the device too, and leaves id, unitSerial and host unset; ScriptedShift fills
// those in where yields are reckoned.
UnitRecord Row(const char* startedAt, const char* port, const char* serial, const char* outcome,
               const char* version = "", const char* error = "", const char* reason = "") {
  UnitRecord row;
  row.startedAt = startedAt;
  row.port = port;
  row.device = port;
  row.usbSerial = serial;
  row.outcome = outcome;
  row.versionAfter = version;
  row.error = error;
  row.reason = reason;
  return row;
}

// One day as the window should show it: `zone` is a POSIX zone, whose sign runs against the usual
// one (JST-9 is nine hours ahead of UTC, EST5 five behind), while `now` and the rows are in UTC.
struct ShiftCase {
  const char* what;
  const char* zone;
  const char* now;
  std::vector<UnitRecord> rows;
  ShiftView shown;
};

// 15:00:00Z in JST-9 is 00:00:00 of the next day, the first moment that still belongs to it.
const ShiftUnit Updated1{"00:00:00", "/dev/ttyUSB0", "更新", "KAV60 V2.00", TileTone::Succeeded};

class ShiftViewTest : public LocalZoneTest {};

// In JST-9 the day of 2026-12-18T03:00Z begins at 15:00Z on the 17th, so a row one millisecond
// earlier is left out. In EST5 the same instant is 22:00 on the 17th, whose day began at 05:00Z,
// so a row at 04:59:59Z is out too. Units that were cancelled, interrupted or are in progress are
// listed but count neither as updated nor as failed. An adapter goes by its USB serial if it has
// one, otherwise by its port.
TEST_F(ShiftViewTest, ShowsTheLocalDaysUnitsPerAdapterAndTheLastOnes) {
  const ShiftCase cases[] = {
      {"the day begins at local midnight: yesterday's last unit counts for nothing",
       "JST-9",
       "2026-12-18T03:00:00Z",
       {Row("2026-12-17T14:59:59.999Z", "/dev/ttyUSB0", "FT1", "failed", "", "x"),
        Row("2026-12-17T15:00:00.000Z", "/dev/ttyUSB0", "FT1", "success", "KAV60 V2.00")},
       {{{"serial=FT1", "更新 1台  失敗 0台"}}, {Updated1}, ""}},
      {"another zone, another day: every unit is yesterday's",
       "EST5",
       "2026-12-18T03:00:00Z",
       {Row("2026-12-17T04:59:59.000Z", "/dev/ttyUSB0", "FT1", "success", "KAV60 V2.00")},
       {}},
      {"two adapters, one without a serial number, failures and every outcome; newest first",
       "JST-9",
       "2026-12-18T03:00:00Z",
       {Row("2026-12-17T23:00:00.000Z", "serial=FT1", "FT1", "success", "KAV60 V2.00"),
        Row("2026-12-17T23:00:01.000Z", "/dev/ttyUSB3", "", "failed", "",
            "KAVの検出に失敗しました"),
        Row("2026-12-17T23:00:02.000Z", "serial=FT1", "FT1", "failed", "", "書き込みに失敗しました",
            "the serial adapter was disconnected"),
        Row("2026-12-17T23:00:03.000Z", "serial=FT1", "FT1", "cancelled"),
        Row("2026-12-17T23:00:04.000Z", "/dev/ttyUSB3", "", "interrupted"),
        Row("2026-12-18T02:59:00.000Z", "serial=FT1", "FT1", "in progress")},
       {{{"/dev/ttyUSB3", "更新 0台  失敗 1台"}, {"serial=FT1", "更新 1台  失敗 1台"}},
        {{"11:59:00", "serial=FT1", "書き込み中", "", TileTone::Busy},
         {"08:00:04", "/dev/ttyUSB3", "途中で終了", "", TileTone::Failed},
         {"08:00:03", "serial=FT1", "中断", "", TileTone::Cancelled},
         {"08:00:02", "serial=FT1", "失敗",
          "書き込みに失敗しました (the serial adapter was disconnected)", TileTone::Failed},
         {"08:00:01", "/dev/ttyUSB3", "失敗", "KAVの検出に失敗しました", TileTone::Failed},
         {"08:00:00", "serial=FT1", "更新", "KAV60 V2.00", TileTone::Succeeded}},
        ""}},
      {"outside text is shown, never obeyed",
       "JST-9",
       "2026-12-18T03:00:00Z",
       {Row("2026-12-17T15:00:00.000Z", "/dev/tty\x1b[2J", "F\x1b", "success", "V2\x07")},
       {{{"serial=F\\x1B", "更新 1台  失敗 0台"}},
        {{"00:00:00", "/dev/tty\\x1B[2J", "更新", "V2\\x07", TileTone::Succeeded}},
        ""}},
      {"nothing today", "JST-9", "2026-12-18T03:00:00Z", {}, {}},
  };
  for (const ShiftCase& c : cases) {
    // The zone has to be in place before ShiftOf runs, as both the day's start and the shown times
    // depend on it.
    UsePosixZone(c.zone);
    // No yields are passed in, so the totals are expected to be empty in every case.
    EXPECT_EQ(ShiftOf(c.rows, {}, At(c.now)), c.shown) << c.what;
  }
}

TEST_F(ShiftViewTest, ListsOnlyTheLastEightUnits) {
  UsePosixZone("UTC0");
  std::vector<UnitRecord> rows;
  for (int i = 0; i < 9; ++i) {
    // The digit is put straight after a 0, so this makes valid seconds only while i stays below
    // 10.
    const std::string at = "2026-12-18T08:00:0" + std::to_string(i) + ".000Z";
    rows.push_back(Row(at.c_str(), "/dev/ttyUSB0", "FT1", "success", "V2"));
  }
  const ShiftView shown = ShiftOf(rows, {}, At("2026-12-18T09:00:00Z"));
  // Stops the test here if the size is wrong, since front() and back() on an empty list are
  // undefined.
  ASSERT_EQ(shown.units.size(), ShiftUnitsShown);
  EXPECT_EQ(ShiftUnitsShown, 8u);
  EXPECT_EQ(shown.units.front().time, "08:00:08");
  // Units run from 08:00:00 to 08:00:08, newest first; with eight shown, only the oldest one drops
  // off.
  EXPECT_EQ(shown.units.back().time, "08:00:01");
  ASSERT_EQ(shown.adapters.size(), 1u);
  EXPECT_EQ(shown.adapters[0].counts, "更新 9台  失敗 0台") << "every unit of the day counts";
}

// A shift of units named by their serial: SN1 failed, then was updated; SN2 was updated at
// once; SN3 failed; SN4 was updated at once on another bench; one unit has no serial.
std::vector<UnitRecord> ScriptedShift(const std::vector<std::string>& startedAt) {
  struct Attempt {
    const char* unit;
    const char* host;
    const char* outcome;
  };
  const Attempt attempts[] = {
      {"SN1", "bench1", "failed"}, {"SN2", "bench1", "success"}, {"SN1", "bench1", "success"},
      {"SN3", "bench1", "failed"}, {"", "bench1", "success"},    {"SN4", "bench2", "success"},
  };
  std::vector<UnitRecord> rows;
  for (const Attempt& attempt : attempts) {
    // rows.size() is the index of the attempt being built, so startedAt needs at least six
    // entries. The outcome is compared as a string_view because == on two char pointers would
    // compare addresses.
    UnitRecord row = Row(startedAt[rows.size()].c_str(), "/dev/ttyUSB0", "FT1", attempt.outcome,
                         "V2", std::string_view(attempt.outcome) == "failed" ? "x" : "");
    row.id = "u" + std::to_string(rows.size());
    row.unitSerial = attempt.unit;
    row.host = attempt.host;
    rows.push_back(row);
  }
  return rows;
}

// The day's yields as the store reckons them, as the reader has them.
std::vector<UnitYield> StoresYields(const std::vector<UnitRecord>& rows, const char* since) {
  const Result<std::unique_ptr<RecordStore>> memory = StoreInMemory(rows);
  // EXPECT with an early return, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(IsOk(memory));
  if (!memory) return {};
  RecordFilter today;
  // Must be the same midnight that ShiftOf finds for its `now`, or the yields and the counts would
  // cover different days.
  today.since = since;
  const Result<std::vector<UnitYield>> yields = (*memory)->SummarizeUnits(today);
  EXPECT_TRUE(IsOk(yields));
  return yields ? *yields : std::vector<UnitYield>{};
}

// Of SN1 to SN4, SN2 and SN4 passed at their first attempt, 2 of 4 or 50 %; SN1 passed later,
// which makes 3 of 4 or 75 % in the end. The adapter's counts go by attempts instead: six rows,
// four updated and two failed.
TEST_F(ShiftViewTest, TheTotalsCountEachUnitOnceWithItsFirstPassAndFinalYield) {
  UsePosixZone("UTC0");
  SetShownLanguage(Language::Japanese);
  std::vector<std::string> starts;
  for (int i = 0; i < 6; ++i) starts.push_back("2026-12-18T08:0" + std::to_string(i) + ":00.000Z");
  const std::vector<UnitRecord> rows = ScriptedShift(starts);
  const char* today = "2026-12-18T00:00:00.000Z";
  const ShiftView shown = ShiftOf(rows, StoresYields(rows, today), At("2026-12-18T09:00:00Z"));
  // Four units: SN1 counts once and not at its first attempt, the unit without a serial not.
  EXPECT_EQ(shown.totals, "個体 4台  初回合格率 50.0 %  最終合格率 75.0 %");
  ASSERT_EQ(shown.adapters.size(), 1u);
  EXPECT_EQ(shown.adapters[0].counts, "更新 4台  失敗 2台") << "the attempts, as before";

  // A failure of yesterday is another day's: SN1's first attempt today updated it.
  std::vector<std::string> acrossMidnight = starts;
  // One millisecond before midnight takes SN1's failure out of the day, so its first attempt today
  // is a success and both yields become 3 of 4.
  acrossMidnight[0] = "2026-12-17T23:59:59.999Z";
  const std::vector<UnitRecord> late = ScriptedShift(acrossMidnight);
  EXPECT_EQ(ShiftOf(late, StoresYields(late, today), At("2026-12-18T09:00:00Z")).totals,
            "個体 4台  初回合格率 75.0 %  最終合格率 75.0 %");

  // Without serials neither yield can be told, and none is shown.
  std::vector<UnitRecord> unnamed = rows;
  // Only the serials go; the adapters' counts and the list of units don't depend on them and must
  // stay the same.
  for (UnitRecord& row : unnamed) row.unitSerial.clear();
  const ShiftView withoutSerials =
      ShiftOf(unnamed, StoresYields(unnamed, today), At("2026-12-18T09:00:00Z"));
  EXPECT_EQ(withoutSerials.totals, "");
  EXPECT_EQ(withoutSerials.adapters, shown.adapters);
  EXPECT_EQ(withoutSerials.units, shown.units);
}

// The reader takes the yields from the store, as records --summary does.
TEST_F(ShiftViewTest, TheReaderShowsTheStoresYieldsOfTheDay) {
  SetShownLanguage(Language::Japanese);
  TempDir dir;
  const std::string file = dir.File("units.sqlite");
  // Just after now: the local day's whatever the time of the test.
  std::vector<std::string> starts;
  // Cut to whole milliseconds, the precision of the record times used here.
  const auto now = std::chrono::floor<std::chrono::milliseconds>(ShiftReader::Clock::now());
  for (int i = 0; i < 6; ++i) starts.push_back(UtcText(now + std::chrono::seconds(i)));
  {
    // The inner block closes the store before the reader opens the same file.
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(file, StoreUse::Write);
    ASSERT_TRUE(IsOk(store));
    for (const UnitRecord& row : ScriptedShift(starts)) {
      ASSERT_TRUE((*store)->Put(row, {}).Ok());
    }
  }
  // Declared before the reader, so it outlives the reader and its callback. A promise takes one
  // value only: a second delivery would throw, hence the single request.
  std::promise<ShiftRead> delivered;
  std::future<ShiftRead> read = delivered.get_future();
  ShiftReader reader(
      file, [&](ShiftRead shown) { delivered.set_value(std::move(shown)); },
      std::chrono::milliseconds(0));
  reader.Request();
  // A bounded wait, so a reader that never delivers fails the test instead of blocking it in
  // get().
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const ShiftRead got = read.get();
  EXPECT_EQ(got.problem, "");
  EXPECT_EQ(got.view.totals, "個体 4台  初回合格率 50.0 %  最終合格率 75.0 %");
  // All six rows are listed, the one without a serial included, as six is under the limit of
  // eight.
  EXPECT_EQ(got.view.units.size(), 6u);
}

TEST_F(ShiftViewTest, TheDayBeginsAtLocalMidnightAcrossAClockChange) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows C library reads no zone of the tz database";
#endif
  // 20:00Z on 25 October is 21:00 in winter time; simply taking off 21 hours would give 23:00Z, an
  // hour late. Midnight was still in summer time, two hours ahead of UTC, hence 22:00Z.
  UseZone("Europe/Berlin");
  // The clock went back at 03:00 local time on this day: its midnight was in summer time.
  EXPECT_EQ(LocalDayStart(At("2026-10-25T20:00:00Z")), At("2026-10-24T22:00:00Z"));
  // Midnight itself already belongs to the day it begins.
  EXPECT_EQ(LocalDayStart(At("2026-10-24T22:00:00Z")), At("2026-10-24T22:00:00Z"));
  // One millisecond earlier is still 24 October, which began at 22:00Z on the 23rd.
  EXPECT_EQ(LocalDayStart(At("2026-10-24T21:59:59.999Z")), At("2026-10-23T22:00:00Z"));
}

}  // namespace
