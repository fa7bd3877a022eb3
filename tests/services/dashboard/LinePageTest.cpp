// The line page's figures, shifts and HTML, apart from any server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/dashboard/LineFigures.h"
#include "services/dashboard/LinePage.h"
#include "services/dashboard/Shifts.h"
#include "services/recording/Recording.h"

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// The result is dereferenced unchecked, so the text must be a time that parses.
RecordInstant At(const char* text) { return *ParseRecordTime(text); }

UnitRecord Row(const std::string& startedAt, const std::string& outcome, const std::string& port,
               const std::string& error = "") {
  UnitRecord row;
  row.startedAt = startedAt;
  row.host = "bench1";
  row.port = port;
  row.device = port;
  row.imageFile = "kav60-v2.kav";
  row.outcome = outcome;
  row.error = error;
  return row;
}

// The figures of `rows` as the store sums them.
RangeFigures FiguresOfRows(std::vector<UnitRecord> rows, std::vector<YieldSummary> yields,
                           seconds offset) {
  // Row leaves the id empty. Distinct ids keep the rows from being taken for one unit recorded
  // again.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].id = "row" + std::to_string(i);
  const Result<std::unique_ptr<RecordStore>> memory = StoreInMemory(rows);
  EXPECT_TRUE(memory) << memory.Reason();
  const Result<std::vector<RecordTally>> tallies = (*memory)->Tally({});
  const Result<std::vector<QuarterTally>> quarters = (*memory)->TallyQuarters({});
  EXPECT_TRUE(tallies && quarters);
  // The offset comes in only here; the tallies are summed without it and moved to the local clock
  // afterwards.
  return FiguresOf(*tallies, *quarters, std::move(yields), offset);
}

TEST(ShiftsTest, ASettingNamesAShiftOrIsRefused) {
  struct Case {
    std::string setting;
    bool ok;
    int start;
    int end;
  };
  // Times are minutes from midnight: 06:30 is 6 x 60 + 30 = 390 and 15:15 is 915. An end before
  // the start means a shift across midnight, but an end equal to the start is refused, as are a
  // one-digit hour and 24:00.
  const Case cases[] = {
      {"day=08:00-20:00", true, 480, 1200}, {"night=20:00-08:00", true, 1200, 480},
      {"早番=06:30-15:15", true, 390, 915}, {"a=00:00-23:59", true, 0, 1439},
      {"=08:00-20:00", false, 0, 0},        {"day", false, 0, 0},
      {"day=8:00-20:00", false, 0, 0},      {"day=08:00-24:00", false, 0, 0},
      {"day=08:60-20:00", false, 0, 0},     {"day=08:00-08:00", false, 0, 0},
      {"day=08:00-20:00x", false, 0, 0},    {"day=08:00", false, 0, 0},
  };
  for (const Case& c : cases) {
    const Result<Shift> shift = ParseShift(c.setting);
    // Stops the test on a mismatch, so the lines below never dereference a shift that was refused.
    ASSERT_EQ(shift.Ok(), c.ok) << c.setting;
    if (!c.ok) {
      EXPECT_NE(shift.Reason().find("NAME=HH:MM-HH:MM"), std::string::npos);
      continue;
    }
    EXPECT_EQ(shift->start.count(), c.start) << c.setting;
    EXPECT_EQ(shift->end.count(), c.end) << c.setting;
  }
}

TEST(ShiftsTest, TheLatestRunOfAShiftOnTheLocalClock) {
  const std::vector<Shift> shifts = DefaultShifts();
  ASSERT_EQ(shifts.size(), 2u);
  // These refer into the vector, which must stay unchanged while the cases point at them.
  const Shift& day = shifts[0];
  const Shift& night = shifts[1];
  EXPECT_EQ(day.name, "day");
  EXPECT_EQ(night.name, "night");
  struct Case {
    const Shift* shift;
    const char* now;
    int offsetHours;
    const char* since;
    const char* until;
  };
  // The start belongs to the shift: at 08:00 the day shift is today's, at 07:59 still yesterday's.
  // At 03:00 the night shift is the one that began the evening before. The end is that of the
  // whole run, even when it is still to come.
  const Case cases[] = {
      {&day, "2026-12-17T12:00Z", 0, "2026-12-17T08:00Z", "2026-12-17T20:00Z"},
      {&day, "2026-12-17T08:00Z", 0, "2026-12-17T08:00Z", "2026-12-17T20:00Z"},
      {&day, "2026-12-17T07:59Z", 0, "2026-12-16T08:00Z", "2026-12-16T20:00Z"},
      {&night, "2026-12-17T03:00Z", 0, "2026-12-16T20:00Z", "2026-12-17T08:00Z"},
      {&night, "2026-12-17T21:00Z", 0, "2026-12-17T20:00Z", "2026-12-18T08:00Z"},
      // 12:00 in Tokyo is 03:00 UTC: the day shift from 08:00 Tokyo, 23:00 UTC the day before.
      {&day, "2026-12-17T03:00Z", 9, "2026-12-16T23:00Z", "2026-12-17T11:00Z"},
  };
  for (const Case& c : cases) {
    const InstantRange range = ShiftRange(*c.shift, At(c.now), hours(c.offsetHours));
    EXPECT_EQ(range.since, At(c.since)) << c.now;
    EXPECT_EQ(range.until, At(c.until)) << c.now;
  }
  // 03:00 UTC is noon on the 17th at nine hours ahead, and that local day began at 15:00 UTC on
  // the 16th.
  const InstantRange today = DayRange(At("2026-12-17T03:00Z"), hours(9));
  EXPECT_EQ(today.since, At("2026-12-16T15:00Z"));
  EXPECT_EQ(today.until, At("2026-12-17T15:00Z"));
}

TEST(LineFiguresTest, HoursFailuresAndRates) {
  const std::vector<UnitRecord> rows = {
      Row("2026-12-17T08:10:00.000Z", "success", "A"),
      Row("2026-12-17T08:50:00.000Z", "failed", "A", "no answer"),
      Row("2026-12-17T11:05:00.000Z", "failed", "B", "bad model"),
      Row("2026-12-17T11:06:00.000Z", "failed", "B", "bad model"),
      Row("2026-12-17T11:07:00.000Z", "in progress", "A"),
  };
  // Nine hours on, 08:10 becomes 17:10 and 11:05 becomes 20:05, so the hours run from 17:00 to
  // 20:00 and the two between are empty.
  const RangeFigures figures = FiguresOfRows(rows, {}, hours(9));
  EXPECT_EQ(figures.all.Units(), 5);
  // Every hour from the first to the last, the empty ones too, on the local clock.
  ASSERT_EQ(figures.hours.size(), 4u);
  EXPECT_EQ(figures.hours[0].hour, "2026-12-17 17:00");
  EXPECT_EQ(figures.hours[0].units.Units(), 2);
  EXPECT_EQ(figures.hours[1].units.Units(), 0);
  EXPECT_EQ(figures.hours[3].hour, "2026-12-17 20:00");
  EXPECT_EQ(figures.hours[3].units.Units(), 3);
  // The most frequent cause first.
  ASSERT_EQ(figures.failures.size(), 2u);
  EXPECT_EQ(figures.failures[0].error, "bad model");
  EXPECT_EQ(figures.failures[0].units, 2);
  EXPECT_EQ(figures.failures[1].units, 1);
  // A unit in progress is no failure of the rate yet.
  EXPECT_DOUBLE_EQ(UpdatedRate(figures.all), 0.25);
  // The rate above is one success in four finished units; counting the one in progress would make
  // it 0.2. With no units at all the rate is 0 and not the result of a division by zero.
  EXPECT_DOUBLE_EQ(UpdatedRate(UnitTally{}), 0);
}

// A clock a quarter of an hour off UTC's hours (Nepal's) still counts each unit in its own
// local hour: the store sums starts by the quarter hour.
TEST(LineFiguresTest, HoursOfAClockOffByAQuarterHour) {
  // At 5:45 ahead, 08:14:59.999 is 13:59:59.999 and 08:15 is exactly 14:00, so the hour changes
  // between the second and third rows. Sums by whole UTC hours would put all four together and
  // could not be split again.
  const RangeFigures figures = FiguresOfRows({Row("2026-12-17T08:10:00.000Z", "success", "A"),
                                              Row("2026-12-17T08:14:59.999Z", "success", "A"),
                                              Row("2026-12-17T08:15:00.000Z", "failed", "A"),
                                              Row("2026-12-17T08:50:00.000Z", "success", "A")},
                                             {}, hours(5) + std::chrono::minutes(45));
  ASSERT_EQ(figures.hours.size(), 2u);
  EXPECT_EQ(figures.hours[0].hour, "2026-12-17 13:00");
  EXPECT_EQ(figures.hours[0].units.Units(), 2);
  EXPECT_EQ(figures.hours[1].hour, "2026-12-17 14:00");
  EXPECT_EQ(figures.hours[1].units.Units(), 2);
  EXPECT_EQ(figures.hours[1].units.failed, 1);
}

TEST(LineFiguresTest, EachPortByItsLastUnit) {
  const std::vector<UnitRecord> rows = {
      Row("2026-12-17T08:00:00.000Z", "failed", "A"),
      Row("2026-12-17T08:10:00.000Z", "in progress", "A"),
      Row("2026-12-17T08:00:00.000Z", "success", "B"),
      Row("2026-12-17T08:10:00.000Z", "failed", "B"),
      Row("2026-12-17T08:00:00.000Z", "interrupted", "C"),
      Row("2026-12-17T08:00:00.000Z", "failed", "D"),
      Row("2026-12-17T08:10:00.000Z", "success", "D"),
  };
  // Only a port's latest row counts. A failed earlier but is working now, so it is just busy; D
  // failed and then succeeded, so it is in neither list. An interrupted unit needs someone as much
  // as a failed one.
  const LineNow now = NowOf(rows);
  ASSERT_EQ(now.busy.size(), 1u);
  EXPECT_EQ(now.busy[0].port, "A");
  ASSERT_EQ(now.needSomeone.size(), 2u);
  EXPECT_EQ(now.needSomeone[0].port, "B");
  EXPECT_EQ(now.needSomeone[1].port, "C");
}

TEST(LinePageTest, OutsideTextIsText) {
  struct Case {
    std::string text;
    std::string html;
  };
  // Both kinds of quote are escaped, so the text can also stand inside an attribute. The byte ff
  // is not valid UTF-8 and becomes the replacement character U+FFFD, an escape character is
  // spelled out visibly, and Japanese passes unchanged.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<img src=x onerror=\"a('b')\">", "&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;"},
      {"a&b", "a&amp;b"},
      {"ポート", "ポート"},
      {"\xff", "\xef\xbf\xbd"},
      {"\x1b[2J", "\\x1B[2J"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText(c.text), c.html) << c.text;
}

TEST(LinePageTest, TheFindListShowsTheNewestFirst) {
  std::vector<UnitRecord> rows;
  for (int i = 0; i < 3; ++i) {
    rows.push_back(Row("2026-12-17T08:0" + std::to_string(i) + ":00.000Z", "success", "A"));
  }
  // The rows go in oldest first. The count of 500 is passed in separately, so the page can report
  // more units found than the three it lists. The query goes into the export link and needs its &
  // escaped there.
  const std::string html = FindHtml(rows, 500, "image=a&b");
  EXPECT_NE(html.find("<span id=\"found\">500</span>"), std::string::npos);
  EXPECT_NE(html.find("href=\"/export.csv?image=a&amp;b\""), std::string::npos);
  EXPECT_LT(html.find("08:02:00"), html.find("08:00:00"));
}

TEST(LinePageTest, UnitsAndYieldsAreThoseGiven) {
  // A unit's first attempt is at one bench: the benches' units are the distinct serials.
  const std::vector<YieldSummary> yields = {
      {"bench", "bench1", 3, 2.0 / 3, 1, ""},
      {"bench", "bench<2>", 2, 0.5, 0.5, ""},
      {"adapter", "serial=FT1", 5, 0.6, 0.8, ""},
      {"job", "KAV60 <line>", 5, 0.6, 0.8,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"}};
  // No rows are given, so the serials can come only from the yields: 3 + 2 = 5 from the two
  // benches. The adapter and job lines cover the same units again and must not be added.
  const RangeFigures figures = FiguresOfRows({}, yields, hours(0));
  EXPECT_EQ(figures.serials, 5);
  EXPECT_EQ(figures.yields, yields);
  const std::string html = RangeHtml(figures, "本日");
  // Rates are shown as percentages with one decimal, so 2.0 / 3 reads 66.7%. Names are escaped,
  // and the job's long last field is cut to its first 12 characters.
  for (const char* cell :
       {"<span id=\"serials\">5</span>",
        "<td>ベンチ</td><td>bench1</td><td class=\"n\">3</td><td "
        "class=\"n\">66.7%</td><td class=\"n\">100.0%</td>",
        "<td>bench&lt;2&gt;</td>",
        "<td>アダプタ</td><td>serial=FT1</td><td class=\"n\">5</td><td "
        "class=\"n\">60.0%</td><td class=\"n\">80.0%</td>",
        "<td>ジョブ</td><td>KAV60 &lt;line&gt;</td><td class=\"n\">5</td><td "
        "class=\"n\">60.0%</td><td class=\"n\">80.0%</td><td>ba7816bf8f01</td>"}) {
    EXPECT_NE(html.find(cell), std::string::npos) << cell;
  }
}

TEST(LinePageTest, UnitsAreListedWithTheirSerialAndJob) {
  UnitRecord row = Row("2026-12-17T08:00:00.000Z", "in progress", "A");
  row.unitSerial = "SN<7>";
  row.jobName = "line-a";
  const std::string find = FindHtml({row}, 1, "");
  // The row is in progress, so it reaches the page through the busy list.
  const std::string now = NowHtml(NowOf({row}), At("2026-12-17T08:01:00.000Z"), hours(0));
  // Both tables must show the two columns side by side and in the same order, with the serial
  // escaped.
  for (const std::string& html : {find, now}) {
    EXPECT_NE(html.find("<th>製品シリアル</th><th>ジョブ</th>"), std::string::npos) << html;
    EXPECT_NE(html.find("<td>SN&lt;7&gt;</td><td>line-a</td>"), std::string::npos) << html;
  }
}

TEST(LinePageTest, TheChartsBarsStandForTheirUnits) {
  std::vector<HourCount> counts(2);
  counts[0].hour = "2026-12-17 08:00";
  counts[0].units.succeeded = 4;
  counts[1].hour = "2026-12-17 09:00";
  counts[1].units.succeeded = 1;
  counts[1].units.failed = 1;
  // Four units fill 160 pixels, so one unit is 40. SVG counts y downwards: the second hour's
  // success starts at 160 - 40 = 120 and its failure is stacked on top at 120 - 40 = 80.
  const std::string svg = HoursSvg(counts);
  // The fullest hour fills the chart's 160 pixels; the others in proportion.
  EXPECT_NE(svg.find("y=\"0\" width=\"14\" height=\"160\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("y=\"120\" width=\"14\" height=\"40\" fill=\"#2e7d32\""), std::string::npos);
  EXPECT_NE(svg.find("y=\"80\" width=\"14\" height=\"40\" fill=\"#c62828\""), std::string::npos);
}

TEST(LinePageTest, ThePageAsksForItsPartsWellWithinTwoSeconds) {
  // A new unit shows within 2 s: a refresh period, and the fetch of its parts, fit in it.
  const std::string page = PageHtml(DefaultShifts(), "本日", "");
  const std::size_t at = page.find("data-refresh-ms=\"");
  ASSERT_NE(at, std::string::npos);
  // The searched text is 17 characters long, so the number starts right after its opening quote,
  // and stoi stops at the closing one.
  const int period = std::stoi(page.substr(at + 17));
  EXPECT_GT(period, 0);
  // A period of at most 1000 ms leaves the other second for fetching the parts.
  EXPECT_LE(period, 1000);
  // Browsers expose data-refresh-ms to scripts as dataset.refreshMs, so this ties the script to
  // the attribute read above. Renaming one without the other would break the refresh.
  EXPECT_NE(std::string(PageScript()).find("body.dataset.refreshMs"), std::string::npos);
}

}  // namespace
