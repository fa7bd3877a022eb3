// What the window shows of the day from the records: the local day's units per adapter, and
// the last ones, whatever the store holds of other days.
#include "apps/kavstation/ShiftView.h"

#include <gtest/gtest.h>

#include "tests/support/LocalZone.h"

namespace {

RecordInstant At(const char* utc) { return *ParseRecordTime(utc); }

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

struct ShiftCase {
  const char* what;
  const char* zone;
  const char* now;
  std::vector<UnitRecord> rows;
  ShiftView shown;
};

const ShiftUnit Updated1{"00:00:00", "/dev/ttyUSB0", "更新", "KAV60 V2.00", TileTone::Succeeded};

class ShiftViewTest : public LocalZoneTest {};

TEST_F(ShiftViewTest, ShowsTheLocalDaysUnitsPerAdapterAndTheLastOnes) {
  const ShiftCase cases[] = {
      {"the day begins at local midnight: yesterday's last unit counts for nothing",
       "JST-9",
       "2026-12-18T03:00:00Z",
       {Row("2026-12-17T14:59:59.999Z", "/dev/ttyUSB0", "FT1", "failed", "", "x"),
        Row("2026-12-17T15:00:00.000Z", "/dev/ttyUSB0", "FT1", "success", "KAV60 V2.00")},
       {{{"serial=FT1", "更新 1台  失敗 0台"}}, {Updated1}}},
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
         {"08:00:00", "serial=FT1", "更新", "KAV60 V2.00", TileTone::Succeeded}}}},
      {"outside text is shown, never obeyed",
       "JST-9",
       "2026-12-18T03:00:00Z",
       {Row("2026-12-17T15:00:00.000Z", "/dev/tty\x1b[2J", "F\x1b", "success", "V2\x07")},
       {{{"serial=F\\x1B", "更新 1台  失敗 0台"}},
        {{"00:00:00", "/dev/tty\\x1B[2J", "更新", "V2\\x07", TileTone::Succeeded}}}},
      {"nothing today", "JST-9", "2026-12-18T03:00:00Z", {}, {}},
  };
  for (const ShiftCase& c : cases) {
    UsePosixZone(c.zone);
    EXPECT_EQ(ShiftOf(c.rows, At(c.now)), c.shown) << c.what;
  }
}

TEST_F(ShiftViewTest, ListsOnlyTheLastEightUnits) {
  UsePosixZone("UTC0");
  std::vector<UnitRecord> rows;
  for (int i = 0; i < 9; ++i) {
    const std::string at = "2026-12-18T08:00:0" + std::to_string(i) + ".000Z";
    rows.push_back(Row(at.c_str(), "/dev/ttyUSB0", "FT1", "success", "V2"));
  }
  const ShiftView shown = ShiftOf(rows, At("2026-12-18T09:00:00Z"));
  ASSERT_EQ(shown.units.size(), ShiftUnitsShown);
  EXPECT_EQ(ShiftUnitsShown, 8u);
  EXPECT_EQ(shown.units.front().time, "08:00:08");
  EXPECT_EQ(shown.units.back().time, "08:00:01");
  ASSERT_EQ(shown.adapters.size(), 1u);
  EXPECT_EQ(shown.adapters[0].counts, "更新 9台  失敗 0台") << "every unit of the day counts";
}

TEST_F(ShiftViewTest, TheDayBeginsAtLocalMidnightAcrossAClockChange) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows C library reads no zone of the tz database";
#endif
  UseZone("Europe/Berlin");
  // The clock went back at 03:00 local time on this day: its midnight was in summer time.
  EXPECT_EQ(LocalDayStart(At("2026-10-25T20:00:00Z")), At("2026-10-24T22:00:00Z"));
  EXPECT_EQ(LocalDayStart(At("2026-10-24T22:00:00Z")), At("2026-10-24T22:00:00Z"));
  EXPECT_EQ(LocalDayStart(At("2026-10-24T21:59:59.999Z")), At("2026-10-23T22:00:00Z"));
}

}  // namespace
