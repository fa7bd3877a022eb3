/*
 * Checks what a record store promises, with the engine as the parameter: the value here is
 * SQLite's, and a test asks GetParam() where engines differ. A test usually writes rows through a
 * store, reads them back as rows or sums, and looks at the schema, leases and kept figures with
 * raw SQL. Helpers build rows and filters and compare several ways of reading the same rows. Older
 * stores are made by hand, from the migration steps or by undoing the latest one, and this has to
 * be done before the store under test is opened on them.
 */
#include "tests/services/store/RecordStoreTest.h"
#include "tests/services/recording/RecordWriterTest.h"

#include <algorithm>
#include <chrono>
#include <latch>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "services/store/Schema.h"
#include "tests/support/CaseName.h"
#include "tests/support/IsOk.h"

namespace {

// Only names the file. SQLite creates a missing file but not a missing folder, so the tests that
// run raw SQL before the first Open make `records` themselves.
bool NewFile(const TempDir& dir, std::string& where, std::string&) {
  where = dir.File("records/units.db");
  return true;
}

// The refusing trigger raises the text `no_refused_serials`, the name PostgreSQL's constraint has,
// so one test can look for the same word in either engine's message. The index query names seven
// indexes and leaves out units_outcome_started_at. In the last list the triggers on units go
// before the tables of figures, and the version is set last, when the rest is undone.
const Engine Sqlite{
    "SQLite",
    false,
    "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
    "('units_started_at', 'units_port', 'units_device', 'units_usb_serial', "
    "'units_outcome', 'units_job_name', 'units_unit_serial')",
    [](const std::string& where) { return "the record file " + where; },
    NewFile,
    "CREATE TRIGGER refuse BEFORE INSERT ON units WHEN NEW.usb_serial = 'refused' "
    "BEGIN SELECT RAISE(ABORT, 'no_refused_serials'); END",
    {"DROP TRIGGER kav_units_added", "DROP TRIGGER kav_units_changed",
     "DROP TRIGGER kav_units_removed", "DROP TABLE kav_day_tallies",
     "DROP TABLE kav_quarter_tallies", "DROP TABLE kav_day_yields", "DROP TABLE kav_unit_days",
     "DROP INDEX units_outcome_started_at", "UPDATE kav_schema SET version = 4"}};

// A finished unit with little else set. "success" matters: such a row holds no lease and a later
// state does not replace it, so a test that needs an open unit sets the outcome itself. The
// duration stays 0, which AStateOfAUnitNeverGoesBack relies on.
UnitRecord Row(const std::string& id, const std::string& startedAt) {
  UnitRecord row;
  row.id = id;
  row.startedAt = startedAt;
  row.host = "bench1";
  row.pid = 4242;
  row.outcome = "success";
  return row;
}

// Sets each field to a value of its own kind, so that two columns swapped or one left out would
// show when the row is compared. Some values are also at the edges: numbers wider than 32 bits, a
// negative one, and text outside ASCII.
UnitRecord EveryField() {
  UnitRecord row;
  row.id = "0123456789abcdef0123456789abcdef";
  row.startedAt = "2026-12-17T22:16:58.123Z";
  row.endedAt = "2026-12-17T22:19:01.004Z";
  row.host = "bench-7.factory";
  // One more than 2147483647, the largest signed 32-bit number: a column or a read of that width
  // would not give it back.
  row.pid = 2147483648LL;
  row.port = "serial=FT4AB12";
  row.device = "/dev/ttyUSB3";
  row.usbVendor = "0403";
  row.usbProduct = "6001";
  row.usbSerial = "FT4AB12";
  row.usbLocation = "1-1.4:1.0";
  row.imageFile = "/srv/firmware/KAV-100_v2.bin";
  // Above 4294967295, so even an unsigned 32-bit size would be too narrow.
  row.imageSize = 5000000000LL;
  row.imageSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  row.imageType = "high-speed";
  row.imageModel = "KAV-100";
  row.imageBase = "0x010000";
  row.model = "KAV-100";
  row.versionBefore = "KAV-100 Ver1.02 \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88";
  // Ends in U+FFFD itself, the character the store puts in place of invalid bytes. It is valid
  // UTF-8 here and has to come back as it is.
  row.versionAfter = "KAV-100 Ver2.00 \xef\xbf\xbd";
  row.outcome = "failed";
  row.error = "no answer";
  row.reason = "block 17 was not acknowledged";
  row.blocks = 311;
  row.blocksResent = 3;
  row.probeTries = 2;
  row.missedAcks = 1;
  row.durationMs = -1;
  row.programVersion = "1.9";
  row.jobName = "KAV-100 \xe9\x87\x8f\xe7\x94\xa3";
  row.jobSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  row.jobKey = "472320D6F392BF69";
  row.unitSerial = "KAV-100-00000042";
  return row;
}

TEST_P(RecordStoreTest, EveryFieldComesBackAsWritten) {
  auto store = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(IsOk(store->Put(EveryField(), "w1")));
  // A second store on the same place reads what the first wrote.
  auto reader = Open();
  ASSERT_TRUE(reader);
  EXPECT_EQ(ListAll(*reader), std::vector<UnitRecord>{EveryField()});
}

// The first state has to be "in progress", since an ended row would stand against a later write.
// The replacing row starts at 22:16, so `aa` moves from before `bb` at 11:00 to after it: the
// expected order shows that the start is replaced along with the rest, and the two rows that a
// third was not added.
TEST_P(RecordStoreTest, PutReplacesTheRowOfItsId) {
  auto store = Open();
  ASSERT_TRUE(store);
  UnitRecord first = Row("aa", "2026-12-17T10:00:00.000Z");
  first.outcome = "in progress";
  UnitRecord other = Row("bb", "2026-12-17T11:00:00.000Z");
  UnitRecord last = EveryField();
  last.id = "aa";
  ASSERT_TRUE(IsOk(store->Put(first, "w1")));
  ASSERT_TRUE(IsOk(store->Put(other, "w1")));
  ASSERT_TRUE(IsOk(store->Put(last, "w1")));
  EXPECT_EQ(ListAll(*store), (std::vector<UnitRecord>{other, last}));
}

// A filter with only the named fields set.
RecordFilter Filter(
    std::initializer_list<std::pair<std::string RecordFilter::*, std::string>> set) {
  RecordFilter filter;
  // The pointers reach text fields only. `ids`, `units` and `newest` have other types and are set
  // directly where a test needs them.
  for (const auto& [field, value] : set) filter.*field = value;
  return filter;
}

std::vector<std::string> Ids(const std::vector<UnitRecord>& rows) {
  std::vector<std::string> ids;
  for (const UnitRecord& row : rows) ids.push_back(row.id);
  return ids;
}

// One filter and the rows it should pass. The ids are compared in order, so they are listed by
// start and then by id, not by the order of writing.
struct FilterCase {
  std::string name;
  RecordFilter filter;
  std::vector<std::string> ids;
};

RecordFilter IdsFilter(std::vector<std::string> ids, const std::string& outcome = "") {
  RecordFilter filter;
  filter.ids = std::move(ids);
  filter.outcome = outcome;
  return filter;
}

// Every read of the rows that pass a filter agrees: List and Each give the same rows in the
// same order, and Summarize sums as many units, blocks and missed acknowledgements.
void ExpectEveryRead(RecordStore& store, const FilterCase& filterCase) {
  const Result<std::vector<UnitRecord>> listed = store.List(filterCase.filter);
  // An ASSERT in a helper leaves only the helper: the test goes on with its next case, which is
  // why each message carries the name of the case.
  ASSERT_TRUE(IsOk(listed)) << filterCase.name;
  EXPECT_EQ(Ids(*listed), filterCase.ids) << filterCase.name;
  std::vector<UnitRecord> each;
  EXPECT_TRUE(IsOk(store.Each(filterCase.filter, [&](const UnitRecord& row) {
    each.push_back(row);
  }))) << filterCase.name;
  // Whole rows are compared here, not only their ids, so a field that Each reads differently from
  // List shows too.
  EXPECT_EQ(each, *listed) << filterCase.name;
  const Result<std::vector<RecordGroup>> groups = store.Summarize(filterCase.filter);
  ASSERT_TRUE(IsOk(groups)) << filterCase.name;
  RecordGroup summed;
  RecordGroup counted;
  // The groups are added up because a plain list has none to compare them with. The totals show
  // that no row is lost or counted twice; how rows are divided into groups is checked in
  // SummarizeSumsTheRowsOfEachSerialDeviceAndOutcome.
  for (const RecordGroup& group : *groups) {
    summed.units += group.units;
    summed.blocks += group.blocks;
    summed.missedAcks += group.missedAcks;
  }
  for (const UnitRecord& row : *listed) {
    ++counted.units;
    counted.blocks += row.blocks;
    counted.missedAcks += row.missedAcks;
  }
  EXPECT_EQ(std::tie(summed.units, summed.blocks, summed.missedAcks),
            std::tie(counted.units, counted.blocks, counted.missedAcks))
      << filterCase.name;
}

TEST_P(RecordStoreTest, ListFiltersAndKeepsTheOldestFirst) {
  auto store = Open();
  ASSERT_TRUE(store);
  // The four rows differ just enough for each filter to have something to pass and something to
  // leave out. For example the digests start with ab12, cd34, ab99 and ef56, so the prefix "ab"
  // gives a and c, and a longer prefix one row.
  UnitRecord a = Row("a", "2026-12-16T10:00:00.000Z");
  a.blocks = 256;
  a.missedAcks = 3;
  a.port = a.device = "/dev/ttyUSB0";
  a.usbSerial = "FT4AB12";
  a.imageFile = "/home/kav/fw/app_v2.bin";
  a.imageSha256 = "ab12" + std::string(60, '0');
  a.unitSerial = "KAV60-00000001";
  UnitRecord b = Row("b", "2026-12-17T09:00:00.000Z");
  b.port = "serial=FT9ZZ";
  b.device = "/dev/ttyUSB1";
  b.usbSerial = "ft9zz";
  b.outcome = "failed";
  b.blocks = 17;
  b.missedAcks = 40;
  // A backslash ends a folder as a slash does: the last part of this path is "app_v2.bin", as in
  // a's path and in c's bare name.
  b.imageFile = "C:\\fw\\app_v2.bin";
  b.imageSha256 = "cd34" + std::string(60, '0');
  b.unitSerial = "KAV60-00000002";
  UnitRecord c = Row("c", "2026-12-18T08:00:00.000Z");
  c.port = c.device = "/dev/ttyACM0";
  c.outcome = "in progress";
  c.imageFile = "app_v2.bin";
  c.imageSha256 = "ab99" + std::string(60, '0');
  // '_' and '%' in a filter are letters, not patterns.
  UnitRecord d = Row("d", "2026-12-18T09:30:00.000Z");
  d.port = d.device = "/dev/ttyUSB0";
  // If `_` stood for any letter, the filter "app_v2.bin" would match this name as well, and the
  // case "image last part" would give d besides a, b and c.
  d.imageFile = "/x/appXv2.bin";
  d.imageSha256 = "ef56" + std::string(60, '0');
  // A unit's second attempt.
  d.unitSerial = "kav60-00000001";
  d.host = "bench2";
  // The same version stands after the update in one row and before it in the other, so the filter
  // has to look at both fields to find a and c.
  a.versionAfter = "KAV60 Ver2.10";
  c.versionBefore = "KAV60 Ver2.10";
  // Written out of order on purpose: a store that gave rows back as they were inserted would start
  // with c.
  for (const UnitRecord& row : {c, a, d, b}) ASSERT_TRUE(IsOk(store->Put(row, "w1")));

  // Reads as name, filter and expected ids. c starts exactly at 08:00, so it passes `since` that
  // moment and fails `until` it. A port matches what was named or the device behind it, and
  // `portDevice` adds a second device to look for: "/dev/ttyACM0" gives c and "/dev/ttyUSB1" gives
  // b. Ports, serials, digests and unit serials are compared without regard to case. An image is a
  // whole path, a whole last part or the start of a digest, so "v2.bin" finds nothing, while a
  // version is found by any part of its text.
  const std::vector<FilterCase> cases = {
      {"none", {}, {"a", "b", "c", "d"}},
      {"since a day",
       Filter({{&RecordFilter::since, "2026-12-17T00:00:00.000Z"}}),
       {"b", "c", "d"}},
      {"since a moment", Filter({{&RecordFilter::since, "2026-12-18T08:00:00.000Z"}}), {"c", "d"}},
      {"until a moment", Filter({{&RecordFilter::until, "2026-12-18T08:00:00.000Z"}}), {"a", "b"}},
      {"since later", Filter({{&RecordFilter::since, "2027-01-01T00:00:00.000Z"}}), {}},
      {"port as named", Filter({{&RecordFilter::port, "serial=FT9ZZ"}}), {"b"}},
      {"port as device", Filter({{&RecordFilter::port, "/dev/ttyUSB1"}}), {"b"}},
      {"port of two", Filter({{&RecordFilter::port, "/dev/ttyUSB0"}}), {"a", "d"}},
      {"port in another case", Filter({{&RecordFilter::port, "SERIAL=ft9zz"}}), {"b"}},
      {"port as a link to its device",
       Filter({{&RecordFilter::port, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_FT9ZZ-if00-port0"},
               {&RecordFilter::portDevice, "/dev/ttyUSB1"}}),
       {"b"}},
      {"port as named or as the device it names",
       Filter({{&RecordFilter::port, "/dev/ttyACM0"}, {&RecordFilter::portDevice, "/dev/ttyUSB1"}}),
       {"b", "c"}},
      {"serial in another case", Filter({{&RecordFilter::serial, "ft4ab12"}}), {"a"}},
      {"serial upper", Filter({{&RecordFilter::serial, "FT9ZZ"}}), {"b"}},
      {"outcome", Filter({{&RecordFilter::outcome, "failed"}}), {"b"}},
      {"outcome in progress", Filter({{&RecordFilter::outcome, "in progress"}}), {"c"}},
      {"image last part", Filter({{&RecordFilter::image, "app_v2.bin"}}), {"a", "b", "c"}},
      {"image path", Filter({{&RecordFilter::image, "/home/kav/fw/app_v2.bin"}}), {"a"}},
      {"image part of a name", Filter({{&RecordFilter::image, "v2.bin"}}), {}},
      {"image pattern letters", Filter({{&RecordFilter::image, "app%v2.bin"}}), {}},
      {"digest prefix", Filter({{&RecordFilter::image, "ab"}}), {"a", "c"}},
      {"digest prefix upper", Filter({{&RecordFilter::image, "CD34"}}), {"b"}},
      {"all at once",
       Filter({{&RecordFilter::since, "2026-12-16T00:00:00.000Z"},
               {&RecordFilter::port, "/dev/ttyUSB0"},
               {&RecordFilter::outcome, "success"},
               {&RecordFilter::image, "ab12"}}),
       {"a"}},
      {"a unit's attempts, in any case",
       Filter({{&RecordFilter::unit, "KAV60-00000001"}}),
       {"a", "d"}},
      {"a unit of one attempt", Filter({{&RecordFilter::unit, "kav60-00000002"}}), {"b"}},
      {"a unit whole, not its start", Filter({{&RecordFilter::unit, "KAV60-0000000"}}), {}},
      {"a unit and an outcome",
       Filter({{&RecordFilter::unit, "KAV60-00000001"}, {&RecordFilter::outcome, "success"}}),
       {"a", "d"}},
      {"a bench", Filter({{&RecordFilter::host, "bench2"}}), {"d"}},
      {"a version before or after", Filter({{&RecordFilter::version, "Ver2.1"}}), {"a", "c"}},
      {"a version's text, not a pattern", Filter({{&RecordFilter::version, "Ver2%"}}), {}},
      {"several units, in any case",
       [] {
         // The second serial is in another case than its row, and "KAV60-9" belongs to no row,
         // which adds nothing and is no error. c has no unit serial and stays out.
         RecordFilter filter;
         filter.units = {"KAV60-00000001", "kav60-00000002", "KAV60-9"};
         return filter;
       }(),
       {"a", "b", "d"}},
      {"ids", IdsFilter({"d", "a", "x"}), {"a", "d"}},
      {"ids and an outcome", IdsFilter({"a", "b", "c"}, "failed"), {"b"}},
      {"no such id", IdsFilter({"x"}), {}},
  };
  for (const FilterCase& filterCase : cases) ExpectEveryRead(*store, filterCase);
  // The newest alone, oldest first, of the rows that pass the rest of the filter.
  for (const auto& [newest, outcome, ids] :
       {std::tuple{std::size_t{2}, "", std::vector<std::string>{"c", "d"}},
        std::tuple{std::size_t{9}, "", std::vector<std::string>{"a", "b", "c", "d"}},
        std::tuple{std::size_t{2}, "success", std::vector<std::string>{"a", "d"}}}) {
    // The count applies after the other conditions. The two newest rows of all are c and d, and
    // only d of them is a success; counting first would lose a, while counting among the successes
    // gives a and d. A count above the number of rows, 9 of 4, gives them all.
    RecordFilter filter;
    filter.newest = newest;
    filter.outcome = outcome;
    EXPECT_EQ(Ids(ListAll(*store, filter)), ids) << newest << " " << outcome;
  }
}

TEST_P(RecordStoreTest, SinceAndUntilTakeRowsFromTheOneInstantToBeforeTheOther) {
  auto store = Open();
  ASSERT_TRUE(store);
  for (const auto& [id, startedAt] :
       {std::pair{"p", "2026-12-17T07:59:59.999Z"}, std::pair{"q", "2026-12-17T08:00:00.000Z"},
        std::pair{"r", "2026-12-17T08:00:00.001Z"}, std::pair{"s", "2026-12-17T08:59:59.999Z"},
        std::pair{"t", "2026-12-17T09:00:00.000Z"}, std::pair{"u", "2026-12-18T00:00:00.000Z"}}) {
    // The ids follow the starts, so an expected list is a run of letters. p lies one millisecond
    // before eight o'clock and q on it, s one millisecond before nine and t on it.
    ASSERT_TRUE(IsOk(store->Put(Row(id, startedAt), "w1")));
  }
  const std::string eight = "2026-12-17T08:00:00.000Z";
  const std::string nine = "2026-12-17T09:00:00.000Z";
  // `since` takes a row at its very instant and `until` does not: from eight to nine gives q, r
  // and s but not t. Two ranges that meet at one instant therefore share no row and miss none, and
  // a range with equal ends is empty. In "a millisecond in" both ends fall on rows, r and s, and
  // only r is taken.
  const std::vector<FilterCase> cases = {
      {"since", Filter({{&RecordFilter::since, eight}}), {"q", "r", "s", "t", "u"}},
      {"until", Filter({{&RecordFilter::until, eight}}), {"p"}},
      {"an hour",
       Filter({{&RecordFilter::since, eight}, {&RecordFilter::until, nine}}),
       {"q", "r", "s"}},
      {"a millisecond in",
       Filter({{&RecordFilter::since, "2026-12-17T08:00:00.001Z"},
               {&RecordFilter::until, "2026-12-17T08:59:59.999Z"}}),
       {"r"}},
      {"a day",
       Filter({{&RecordFilter::until, "2026-12-18T00:00:00.000Z"}}),
       {"p", "q", "r", "s", "t"}},
      {"none between", Filter({{&RecordFilter::since, eight}, {&RecordFilter::until, eight}}), {}},
  };
  for (const FilterCase& filterCase : cases) ExpectEveryRead(*store, filterCase);
}

TEST_P(RecordStoreTest, RowsComeInTheOrderOfTheirBytesOnEveryEngine) {
  auto store = Open();
  ASSERT_TRUE(store);
  // A database's language would put "a" before "B", and might pass over the punctuation.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"B", "2026-12-17T10:00:00.000Z"},
      {"a", "2026-12-17T10:00:00.000Z"},
      {"\xc3\xa9", "2026-12-17T10:00:00.000Z"},
      {"_", "2026-12-17T10:00:00.000Z"},
      {"later", "2026-12-17T10:00:00.001Z"},
      {"text", "yesterday"},
      {"none", ""},
      {"Text", "Yesterday"},
  };
  for (const auto& [id, startedAt] : rows) ASSERT_TRUE(IsOk(store->Put(Row(id, startedAt), "w1")));
  // The start is compared first and the id among equal starts, both byte by byte. The row without
  // a start comes first, then the digits, then "Yesterday" before "yesterday" since Y is 0x59 and
  // y is 0x79. Among the four rows of ten o'clock the order is B (0x42), _ (0x5f), a (0x61) and
  // the accented letter, which starts with 0xc3.
  ExpectEveryRead(*store,
                  {"every row", {}, {"none", "B", "_", "a", "\xc3\xa9", "later", "Text", "text"}});
}

TEST_P(RecordStoreTest, SummarizeSumsTheRowsOfEachSerialDeviceAndOutcome) {
  auto store = Open();
  ASSERT_TRUE(store);
  struct Unit {
    const char* id;
    const char* serial;
    const char* device;
    const char* outcome;
    std::int64_t blocks;
    std::int64_t missed;
  };
  const Unit units[] = {
      {"1", "FT1", "/dev/ttyUSB0", "success", 256, 1},
      {"2", "FT1", "/dev/ttyUSB0", "success", 256, 2},
      {"3", "FT1", "/dev/ttyUSB0", "failed", 17, 30},
      // The same adapter on another device is a group of its own, as is a port without one.
      {"4", "FT1", "/dev/ttyUSB1", "success", 256, 0},
      {"5", "", "/dev/ttyS0", "in progress", 0, 0},
      {"6", "", "/dev/ttyS0", "in progress", 5, 1},
      {"7", "FT2", "/dev/ttyUSB2", "cancelled", 9, 0},
  };
  for (const Unit& unit : units) {
    UnitRecord row = Row(unit.id, "2026-12-17T10:00:00.000Z");
    row.usbSerial = unit.serial;
    row.device = unit.device;
    row.outcome = unit.outcome;
    row.blocks = unit.blocks;
    row.missedAcks = unit.missed;
    ASSERT_TRUE(IsOk(store->Put(row, "w1")));
  }
  // Shows each group as one line and sorts the lines, so the order in which an engine gives its
  // groups does not matter. A failed read is reported and then shown as no groups, without
  // touching a result that is not there.
  const auto summed = [&](const RecordFilter& filter) {
    Result<std::vector<RecordGroup>> groups = store->Summarize(filter);
    EXPECT_TRUE(IsOk(groups));
    std::vector<std::string> shown;
    for (const RecordGroup& g : groups ? *groups : std::vector<RecordGroup>{}) {
      shown.push_back(g.usbSerial + "|" + g.device + "|" + g.outcome + "|" +
                      std::to_string(g.units) + "|" + std::to_string(g.blocks) + "|" +
                      std::to_string(g.missedAcks));
    }
    std::sort(shown.begin(), shown.end());
    return shown;
  };
  // Rows 1 and 2 are alike in serial, device and outcome and make one group: 2 units, 256 + 256 =
  // 512 blocks, 1 + 2 = 3 missed. Rows 5 and 6 join in the same way though they have no serial.
  // That group is last because `|` sorts after the letters.
  EXPECT_EQ(summed({}), (std::vector<std::string>{
                            "FT1|/dev/ttyUSB0|failed|1|17|30",
                            "FT1|/dev/ttyUSB0|success|2|512|3",
                            "FT1|/dev/ttyUSB1|success|1|256|0",
                            "FT2|/dev/ttyUSB2|cancelled|1|9|0",
                            "|/dev/ttyS0|in progress|2|5|1",
                        }));
  // The filter applies before the sums and ignores case in the serial: the failed row 3 and the
  // adapter FT2 are gone, and the two devices of FT1 still stand apart.
  EXPECT_EQ(summed(Filter({{&RecordFilter::serial, "ft1"}, {&RecordFilter::outcome, "success"}})),
            (std::vector<std::string>{"FT1|/dev/ttyUSB0|success|2|512|3",
                                      "FT1|/dev/ttyUSB1|success|1|256|0"}));
  // A filter that passes no row gives no groups, not one group of zeros.
  EXPECT_EQ(summed(Filter({{&RecordFilter::since, "2027-01-01T00:00:00.000Z"}})),
            std::vector<std::string>{});
}

// A day on two benches: units updated at once, after a failure on the same or another bench,
// never, and one updated again on purpose under its serial in another case.
TEST_P(RecordStoreTest, TheStoreReckonsEachUnitOnceAtItsFirstAttempt) {
  auto store = Open();
  ASSERT_TRUE(store);
  // Derives the device from the adapter, so an adapter has one device here and a bench and adapter
  // make exactly one expected line.
  const auto attempt = [&](const std::string& id, const std::string& at, const std::string& unit,
                           const std::string& host, const std::string& adapter,
                           const std::string& outcome) {
    UnitRecord row = Row(id, "2026-12-17T" + at + ":00.000Z");
    row.unitSerial = unit;
    row.host = host;
    row.usbSerial = adapter;
    row.device = "/dev/tty" + adapter;
    row.outcome = outcome;
    ASSERT_TRUE(IsOk(store->Put(row, "w1")));
  };
  attempt("1", "08:00", "KAV60-01", "bench1", "FTA", "success");
  attempt("2", "08:10", "KAV60-02", "bench1", "FTA", "failed");
  attempt("3", "08:20", "KAV60-02", "bench1", "FTA", "success");
  attempt("4", "08:30", "KAV60-03", "bench1", "FTB", "failed");
  attempt("5", "08:40", "KAV60-03", "bench2", "FTC", "success");
  attempt("6", "09:00", "KAV60-04", "bench2", "FTC", "failed");
  attempt("7", "09:10", "kav60-01", "bench2", "FTC", "success");
  attempt("8", "09:20", "", "bench1", "FTA", "success");
  // Sorting by the adapter alone is enough to fix the order, since no adapter appears in two of
  // the groups of these rows.
  const auto yields = [&](const RecordFilter& filter) {
    Result<std::vector<UnitYield>> read = store->SummarizeUnits(filter);
    EXPECT_TRUE(IsOk(read));
    std::vector<UnitYield> sorted = read ? *read : std::vector<UnitYield>{};
    std::sort(sorted.begin(), sorted.end(),
              [](const UnitYield& a, const UnitYield& b) { return a.usbSerial < b.usbSerial; });
    return sorted;
  };
  // The three numbers are the units first tried there, those that succeeded at that first attempt,
  // and those that succeeded at some attempt. FTA has KAV60-01 and KAV60-02: 2 units, 1 at once,
  // both in the end. FTB has KAV60-03, which counts as updated there though its success came on
  // bench2. FTC has only KAV60-04, which never succeeded. KAV60-01 is not counted again at 09:10,
  // and the row without a unit serial counts nowhere.
  EXPECT_EQ(yields({}),
            (std::vector<UnitYield>{{"bench1", "FTA", "/dev/ttyFTA", 2, 1, 2, "", ""},
                                    {"bench1", "FTB", "/dev/ttyFTB", 1, 0, 1, "", ""},
                                    {"bench2", "FTC", "/dev/ttyFTC", 1, 0, 0, "", ""}}));
  // Of the rows a filter picks: from 08:25 the unit updated again is first tried at 09:10.
  EXPECT_EQ(yields(Filter({{&RecordFilter::since, "2026-12-17T08:25:00.000Z"}})),
            (std::vector<UnitYield>{{"bench1", "FTB", "/dev/ttyFTB", 1, 0, 1, "", ""},
                                    {"bench2", "FTC", "/dev/ttyFTC", 2, 1, 1, "", ""}}));
  // One unit alone: it failed at 08:10 and succeeded at 08:20, which makes 1 unit, 0 at once and 1
  // updated.
  EXPECT_EQ(yields(Filter({{&RecordFilter::unit, "KAV60-02"}})),
            (std::vector<UnitYield>{{"bench1", "FTA", "/dev/ttyFTA", 1, 0, 1, "", ""}}));
  EXPECT_EQ(yields(Filter({{&RecordFilter::outcome, "interrupted"}})), std::vector<UnitYield>{});
}

// One row as a step of a scripted day: a unit's attempt, or a later state of it.
struct Attempt {
  const char* id;
  const char* at;
  const char* unit;
  const char* host;
  const char* adapter;
  const char* outcome;
  // The last two members have defaults, so a row in the tables below can leave them out. Only
  // attempts of the other job or with an error name them.
  const char* jobSha256 = "sha1";
  const char* error = "";
};

UnitRecord RowOf(const Attempt& attempt) {
  UnitRecord row = Row(attempt.id, attempt.at);
  row.unitSerial = attempt.unit;
  row.host = attempt.host;
  row.usbSerial = attempt.adapter;
  row.device = std::string("/dev/tty") + attempt.adapter;
  // The comparison goes through std::string because two `const char*` would be compared by
  // address. The image follows the adapter, so a unit tried on FTC and elsewhere falls into
  // tallies of two images.
  row.imageFile = attempt.adapter == std::string("FTC") ? "b.kav" : "a.kav";
  row.outcome = attempt.outcome;
  row.jobName = "KAV60 line";
  row.jobSha256 = attempt.jobSha256;
  row.error = attempt.error;
  // The reason goes with the error: rows without an error have neither.
  row.reason = *attempt.error ? "block 3" : "";
  row.blocks = 256;
  // The adapters miss different numbers of acknowledgements, so a row tallied under the wrong one
  // changes the sums and not only the counts.
  row.missedAcks = attempt.adapter == std::string("FTB") ? 4 : 1;
  return row;
}

// Everything a store sums of the rows of a filter, each in one order, without what counts
// nothing, as text.
std::string SumsOf(RecordStore& store, const RecordFilter& filter) {
  const Result<std::vector<RecordTally>> tallies = store.Tally(filter);
  const Result<std::vector<QuarterTally>> quarters = store.TallyQuarters(filter);
  const Result<std::vector<UnitYield>> yields = store.SummarizeUnits(filter);
  EXPECT_TRUE(IsOk(tallies) && IsOk(quarters) && IsOk(yields));
  // The failure has been reported by now. The empty text only keeps the code below from reading a
  // result that is not there.
  if (!tallies || !quarters || !yields) return "";
  std::vector<std::string> lines;
  for (const RecordTally& t : *tallies) {
    // A group of no units may stand in the answer of one store and not in that of another. Leaving
    // it out keeps the comparison to what the figures say.
    if (t.units == 0) continue;
    lines.push_back("tally " + t.host + "|" + t.usbSerial + "|" + t.device + "|" + t.imageFile +
                    "|" + t.outcome + "|" + t.error + "|" + t.reason + "|" +
                    std::to_string(t.units) + "|" + std::to_string(t.blocks) + "|" +
                    std::to_string(t.missedAcks));
  }
  for (const QuarterTally& q : *quarters) {
    if (q.units == 0) continue;
    lines.push_back("quarter " + q.quarter + "|" + q.outcome + "|" + std::to_string(q.units));
  }
  for (const UnitYield& y : *yields) {
    // All three numbers have to be zero for a line to be dropped: one with no units but a first
    // pass or an update left over is a wrong figure and has to show.
    if (y.units == 0 && y.firstPass == 0 && y.updated == 0) continue;
    lines.push_back("yield " + y.host + "|" + y.usbSerial + "|" + y.device + "|" + y.jobName + "|" +
                    y.jobSha256 + "|" + std::to_string(y.units) + "|" +
                    std::to_string(y.firstPass) + "|" + std::to_string(y.updated));
  }
  // The groups come in no order the comparison may depend on, so the lines of the three reads are
  // sorted together; their first word keeps the kinds apart.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Units tried over three days on two benches: updated at once, after a failure on the same
// bench and on another, across midnight, never; one whose serial is scanned in another case,
// one without a serial, and an attempt delivered late with an earlier start. The figures the
// store keeps on write give every range what the rows give, on a store written so and on one
// upgraded from schema 4, before and after the rest of the rows are written.
TEST_P(RecordStoreTest, TheFiguresKeptOnWriteAreThoseOfTheRowsInEveryRange) {
  // The state of the stores at the first comparison. u4, u5a and i1 are still in progress and are
  // written again under the same ids in `then`, so figures already counted for them have to move
  // to another outcome. KAV-3 fails on either side of midnight, at 23:50 and 00:10, on two
  // benches.
  const std::vector<Attempt> first = {
      {"u1", "2026-12-16T08:00:00.000Z", "KAV-1", "bench1", "FTA", "success"},
      {"u2a", "2026-12-16T09:00:00.000Z", "KAV-2", "bench1", "FTA", "failed", "sha1", "no answer"},
      {"u2b", "2026-12-16T09:30:00.000Z", "KAV-2", "bench1", "FTA", "success"},
      {"u3a", "2026-12-16T23:50:00.000Z", "KAV-3", "bench1", "FTB", "failed", "sha1", "no answer"},
      {"u3b", "2026-12-17T00:10:00.000Z", "KAV-3", "bench2", "FTC", "failed", "sha1", "bad model"},
      {"u4", "2026-12-17T12:00:00.000Z", "KAV-4", "bench1", "FTA", "in progress", "sha2"},
      {"u5a", "2026-12-17T13:00:00.000Z", "KAV-5", "bench1", "FTB", "in progress"},
      {"u7a", "2026-12-16T10:00:00.000Z", "kav-7", "bench1", "FTA", "failed", "sha1", "no answer"},
      {"n1", "2026-12-17T14:00:00.000Z", "", "bench1", "FTA", "success"},
      {"i1", "2026-12-18T04:00:00.000Z", "KAV-8", "bench2", "FTC", "in progress"},
  };
  // Each of these changes figures that are already kept. u2z arrives last but starts at 08:30,
  // before u2a at 09:00, so the first attempt of KAV-2 moves from bench1 to bench2. u3c, u5b and
  // u7b are later successes of units that failed before, and KAV-7 was written as "kav-7" the
  // first time.
  const std::vector<Attempt> then = {
      {"u3c", "2026-12-17T10:00:00.000Z", "KAV-3", "bench2", "FTC", "success"},
      {"u4", "2026-12-17T12:00:00.000Z", "KAV-4", "bench1", "FTA", "success", "sha2"},
      {"u5a", "2026-12-17T13:00:00.000Z", "KAV-5", "bench1", "FTB", "failed", "sha1", "no answer"},
      {"u5b", "2026-12-18T01:00:00.000Z", "KAV-5", "bench1", "FTB", "success"},
      {"u6", "2026-12-18T02:00:00.000Z", "KAV-6", "bench2", "FTC", "cancelled"},
      {"u7b", "2026-12-18T03:00:00.000Z", "KAV-7", "bench1", "FTA", "success"},
      {"i1", "2026-12-18T04:00:00.000Z", "KAV-8", "bench2", "FTC", "interrupted"},
      {"u2z", "2026-12-16T08:30:00.000Z", "KAV-2", "bench2", "FTC", "failed", "sha1", "no answer"},
  };
  // The store lives only within this call, so it is closed before raw SQL changes its schema.
  const auto write = [&](const std::string& where, const std::vector<Attempt>& attempts) {
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(where, StoreUse::Write);
    ASSERT_TRUE(IsOk(store));
    for (const Attempt& attempt : attempts) ASSERT_TRUE(IsOk((*store)->Put(RowOf(attempt), "w")));
  };
  const auto toSchema4 = [&](const std::string& where) {
    std::string problem;
    // Runs the engine's statements in their order and stops at the first that fails, naming it, as
    // a store taken back only in part would make the later comparisons meaningless.
    for (const std::string& sql : GetParam().schema4Sql) {
      ASSERT_TRUE(RawExec(where, sql, problem)) << sql << ": " << problem;
    }
  };
  // The same rows in a store of schema 4, read as it is: from its rows alone.
  const auto fromRows = [&](const std::vector<std::vector<Attempt>>& parts) {
    // The order is what makes this a reference: all rows are written first, then the kept figures
    // are dropped, then the store is opened for reading, which does not upgrade it. With the
    // figures gone, its sums can come only from the rows. On a failure the result is null, and the
    // callers assert on it.
    const std::string where = OtherPlace();
    for (const std::vector<Attempt>& part : parts) write(where, part);
    toSchema4(where);
    Result<std::unique_ptr<RecordStore>> read = OpenRecordStore(where, StoreUse::Read);
    EXPECT_TRUE(IsOk(read));
    return read ? std::move(read).Value() : nullptr;
  };
  const auto range = [](const std::string& since, const std::string& until) {
    RecordFilter filter;
    filter.since = since;
    filter.until = until;
    return filter;
  };
  // The ends fall on midnights, where whole days can be summed from kept figures, and inside days,
  // where the rows at the edges count one by one. Some cut between the attempts of one unit: from
  // 23:55 on, the first attempt of KAV-3 is no longer that of 23:50 but that of 00:10 on the other
  // bench.
  const std::vector<std::pair<std::string, RecordFilter>> ranges = {
      {"every row", {}},
      {"from a midnight", range("2026-12-17T00:00:00.000Z", "")},
      {"from a noon", range("2026-12-16T12:00:00.000Z", "")},
      {"until a midnight", range("", "2026-12-18T00:00:00.000Z")},
      {"until a morning", range("", "2026-12-17T10:00:00.000Z")},
      {"a day", range("2026-12-17T00:00:00.000Z", "2026-12-18T00:00:00.000Z")},
      {"three days", range("2026-12-16T00:00:00.000Z", "2026-12-19T00:00:00.000Z")},
      {"between two attempts of a unit across midnight",
       range("2026-12-16T23:55:00.000Z", "2026-12-18T02:30:00.000Z")},
      {"until an attempt", range("2026-12-16T09:15:00.000Z", "2026-12-18T01:00:00.000Z")},
      {"within a day", range("2026-12-17T05:00:00.000Z", "2026-12-17T20:00:00.000Z")},
  };
  auto kept = Open();
  ASSERT_TRUE(kept);
  for (const Attempt& attempt : first) ASSERT_TRUE(IsOk(kept->Put(RowOf(attempt), "w")));
  // This store gets the same rows, loses its figures, and is opened for writing below. That
  // opening upgrades it, so its figures have to be worked out from rows already there and not from
  // writes.
  const std::string upgraded = OtherPlace();
  write(upgraded, first);
  toSchema4(upgraded);
  auto reference = fromRows({first});
  ASSERT_TRUE(reference);
  auto upgradedStore = OpenRecordStore(upgraded, StoreUse::Write);
  ASSERT_TRUE(IsOk(upgradedStore));
  // The reference gives the expected text, so the figures of both stores are held against the rows
  // and not only against each other.
  for (const auto& [name, filter] : ranges) {
    const std::string expected = SumsOf(*reference, filter);
    EXPECT_EQ(SumsOf(*kept, filter), expected) << name << ", written";
    EXPECT_EQ(SumsOf(**upgradedStore, filter), expected) << name << ", upgraded";
  }
  // Both stores take the same writes, which shows that an upgraded store also keeps its figures
  // right from then on.
  for (const Attempt& attempt : then) {
    ASSERT_TRUE(IsOk(kept->Put(RowOf(attempt), "w")));
    ASSERT_TRUE(IsOk((*upgradedStore)->Put(RowOf(attempt), "w")));
  }
  // Built anew from both parts: the first reference was opened for reading, has no figures and
  // knows nothing of the later rows.
  reference = fromRows({first, then});
  ASSERT_TRUE(reference);
  for (const auto& [name, filter] : ranges) {
    const std::string expected = SumsOf(*reference, filter);
    EXPECT_EQ(SumsOf(*kept, filter), expected) << name << ", written";
    EXPECT_EQ(SumsOf(**upgradedStore, filter), expected) << name << ", upgraded, then written";
  }
  // The figures were there to read: each unit's days, and the days' tallies.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_unit_days"), 11);
  // The 11 above is one row for each unit and each day it was tried. KAV-3, KAV-5 and KAV-7 were
  // tried on two days and the other five units on one: 3 * 2 + 5 = 11. "kav-7" and "KAV-7" are the
  // same unit in this count.
  EXPECT_GT(Number("SELECT count(*) FROM kav_day_tallies"), 0);
  // Every unit once, at its first attempt: the late one is the first of KAV-2.
  // Each unit of a job at its first attempt too: the job of one name told apart by its digest.
  std::map<std::string, std::tuple<std::int64_t, std::int64_t, std::int64_t>> sums;
  const Result<std::vector<UnitYield>> yields = kept->SummarizeUnits({});
  ASSERT_TRUE(IsOk(yields));
  for (const UnitYield& yield : *yields) {
    // Adds each yield twice, once under its bench and once under its job, so the one map holds two
    // separate sums over the same units.
    for (const std::string& of : {yield.host, yield.jobName + "/" + yield.jobSha256}) {
      // A key met for the first time starts at zeros, since the map value-initializes the tuple,
      // and the names refer into the map, so the additions stay there.
      auto& [units, firstPass, updated] = sums[of];
      units += yield.units;
      firstPass += yield.firstPass;
      updated += yield.updated;
    }
  }
  // First tried on bench1: KAV-1, KAV-3, KAV-4, KAV-5 and KAV-7. KAV-1 and KAV-4 succeeded at
  // once, and all five in the end, KAV-3 on the other bench.
  EXPECT_EQ(sums["bench1"], std::make_tuple(5, 2, 5));
  // KAV-2 by its late row, KAV-6 which was cancelled and KAV-8 which was interrupted. Only KAV-2
  // was updated, by its success on bench1.
  EXPECT_EQ(sums["bench2"], std::make_tuple(3, 0, 1));
  // All units but KAV-4, which alone belongs to the second digest. Of these seven only KAV-1
  // passed at once, and KAV-6 and KAV-8 never did, which leaves 5 updated.
  EXPECT_EQ(sums["KAV60 line/sha1"], std::make_tuple(7, 1, 5));
  EXPECT_EQ(sums["KAV60 line/sha2"], std::make_tuple(1, 1, 1));
}

TEST_P(RecordStoreTest, AStateOfAUnitNeverGoesBack) {
  struct Case {
    std::string stored;
    std::string written;
    std::string after;
  };
  // The rule the table spells out: "in progress" gives way to any state, "interrupted" to an end
  // such as success or failure but not back to "in progress", and success, failure and
  // cancellation stand. A write that comes too late is no error: Put succeeds and leaves the row
  // as it was.
  const std::vector<Case> cases = {
      {"in progress", "in progress", "in progress"},
      {"in progress", "success", "success"},
      {"in progress", "interrupted", "interrupted"},
      {"interrupted", "success", "success"},
      {"interrupted", "failed", "failed"},
      {"interrupted", "in progress", "interrupted"},
      {"success", "in progress", "success"},
      {"success", "interrupted", "success"},
      {"failed", "success", "failed"},
      {"cancelled", "in progress", "cancelled"},
  };
  auto store = Open();
  ASSERT_TRUE(store);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string name = cases[i].stored + " then " + cases[i].written;
    // The rows share one start, so they are listed by id and rows[i] is the row of case i. This
    // holds for the ten ids u0 to u9; an eleventh would be "u10", which sorts before "u2".
    UnitRecord row = Row("u" + std::to_string(i), "2026-12-17T10:00:00.000Z");
    row.outcome = cases[i].stored;
    ASSERT_TRUE(IsOk(store->Put(row, "w1")));
    row.outcome = cases[i].written;
    // Marks the second write, so the check below can tell a row that was replaced from one that
    // already had the same outcome.
    row.durationMs = 99;
    ASSERT_TRUE(IsOk(store->Put(row, "w1"))) << name;
    const std::vector<UnitRecord> rows = ListAll(*store, Filter({{&RecordFilter::since, ""}}));
    EXPECT_EQ(rows[i].outcome, cases[i].after) << name;
    // "in progress" written over itself has to give 99, since the new row is taken. Where the
    // stored state stands, the whole stored row does, with its duration of 0.
    EXPECT_EQ(rows[i].durationMs, cases[i].after == cases[i].written ? 99 : 0) << name;
  }
}

// Rows written all at once end as they would one by one: each state over the stored one
// as Put has it, the later states of one unit over its earlier ones, and leases alike.
TEST_P(RecordStoreTest, RowsWrittenAllAtOnceEndAsOneByOne) {
  // The stored state and the one written over it in the batch. An empty first state means that the
  // unit is not in the store yet.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"in progress", "success"}, {"in progress", "interrupted"},
      {"interrupted", "failed"},  {"interrupted", "in progress"},
      {"success", "in progress"}, {"failed", "success"},
      {"", "in progress"},        {"", "cancelled"},
  };
  auto store = Open();
  auto oneByOne = Open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(oneByOne);
  std::vector<UnitRecord> rows;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The index is also the second of the start, so the rows are listed in the order of the cases,
    // before the quoted unit at second 9.
    UnitRecord row =
        Row("u" + std::to_string(i), "2026-12-17T10:00:0" + std::to_string(i) + ".000Z");
    if (!cases[i].first.empty()) {
      row.outcome = cases[i].first;
      ASSERT_TRUE(IsOk(store->Put(row, "w1")));
    }
    row.outcome = cases[i].second;
    row.durationMs = 99;
    rows.push_back(row);
  }
  // One unit through its states in the one call, a quote and a backslash in its id.
  UnitRecord quoted = Row("q\"\\", "2026-12-17T10:00:09.000Z");
  // The last state is older news than the one before it. The batch has to apply the rule among its
  // own rows too, or the unit would end "in progress" and hold a lease.
  for (const char* outcome : {"in progress", "success", "in progress"}) {
    quoted.outcome = outcome;
    rows.push_back(quoted);
  }
  // A writer other than that of the rows stored before, so the leases show whose write counted.
  ASSERT_TRUE(IsOk(store->PutAll(rows, "w2")));
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The rule narrowed to the pairs listed in `cases`. Of the two that start "interrupted", the
    // failure is taken and "in progress" is not; another pair with that start, such as one that
    // ends in success, would need this condition widened.
    const bool replaced = cases[i].first.empty() || cases[i].first == "in progress" ||
                          (cases[i].first == "interrupted" && cases[i].second == "failed");
    expected.push_back("u" + std::to_string(i) + ":" +
                       (replaced ? cases[i].second : cases[i].first));
  }
  expected.push_back(quoted.id + ":success");
  std::vector<std::string> outcomes;
  for (const UnitRecord& row : ListAll(*store)) outcomes.push_back(row.id + ":" + row.outcome);
  EXPECT_EQ(outcomes, expected);
  // The one unit in progress is leased by the writer that wrote it so.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases WHERE writer = 'w2' AND id = 'u6'"), 1);
  // u6 is the only unit left in progress. The leases that u0 and u1 had from "w1" ended with the
  // states the batch gave them, and u3, u4 and the quoted unit end in states that hold none.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 1);
  // A batch without rows is a success and not an error.
  EXPECT_TRUE(IsOk(store->PutAll({}, "w2")));
}

TEST_P(RecordStoreTest, ARowAgainstTheRulesAmongOthersIsRefusedAsARow) {
  const std::unique_ptr<RecordStore> store = Open();
  ASSERT_TRUE(store);
  // Added after Open, because the rule is put on the table units and opening the store is what
  // makes that table.
  Exec(GetParam().refuseSql);
  UnitRecord refused = Row("b", "2026-12-17T10:00:00.000Z");
  refused.usbSerial = "refused";
  const PutResult put = store->PutAll(
      {Row("a", "2026-12-17T09:00:00.000Z"), refused, Row("c", "2026-12-17T10:01:00.000Z")}, "w");
  ASSERT_FALSE(put);
  // A caller acts on this flag: a refused row will be refused again, while a failure of the store
  // may pass. The engine's own message has to stay in the reason, so the rule that was broken can
  // be found.
  EXPECT_TRUE(put.WhyNot().rowRefused) << put.Reason();
  EXPECT_NE(put.Reason().find("no_refused_serials"), std::string::npos) << put.Reason();
  // The failed batch leaves nothing behind that stops the next one: without the refused row, the
  // write goes through.
  EXPECT_TRUE(store->PutAll({Row("c", "2026-12-17T10:01:00.000Z")}, "w"));
}

TEST_P(RecordStoreTest, AUnitInProgressHoldsALeaseOfItsWriterUntilItEnds) {
  auto store = Open();
  ASSERT_TRUE(store);
  UnitRecord row = Row("a", "2026-12-17T10:00:00.000Z");
  row.outcome = "in progress";
  // Taken on both sides of the Put, so the moment at which the store reads its clock lies between
  // the two.
  const auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  ASSERT_TRUE(IsOk(store->Put(row, "writer-1")));
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // By the store's clock, which is this machine's here.
  const std::int64_t expires = Number("SELECT expires_ms FROM kav_leases WHERE id = 'a'");
  // A lease runs for 30000 ms from the write, with 5 ms allowed either way. The lower end is
  // counted from before the Put and the upper from after it, so a slow Put does not fail the test.
  EXPECT_GE(expires, before + 30000 - 5);
  EXPECT_LE(expires, after + 30000 + 5);

  Result<std::vector<OpenUnit>> open = store->OpenUnits();
  ASSERT_TRUE(IsOk(open));
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ((*open)[0].row, row);
  EXPECT_EQ((*open)[0].writer, "writer-1");
  EXPECT_FALSE((*open)[0].leaseExpired);

  // Lets the lease run out without waiting. It ended at most 30005 ms after `after`, so moving it
  // back by 30010 puts its end at least 5 ms before that moment, which is already past.
  Exec("UPDATE kav_leases SET expires_ms = expires_ms - 30010");
  open = store->OpenUnits();
  ASSERT_TRUE(IsOk(open));
  ASSERT_EQ(open->size(), 1u);
  EXPECT_TRUE((*open)[0].leaseExpired);
  // Writing the row again renews the lease.
  ASSERT_TRUE(IsOk(store->Put(row, "writer-1")));
  open = store->OpenUnits();
  ASSERT_TRUE(IsOk(open));
  ASSERT_EQ(open->size(), 1u);
  EXPECT_FALSE((*open)[0].leaseExpired);

  row.outcome = "success";
  ASSERT_TRUE(IsOk(store->Put(row, "writer-1")));
  // The end of a unit takes its lease away in the same Put, and the unit is no longer among the
  // open ones.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 0);
  open = store->OpenUnits();
  ASSERT_TRUE(IsOk(open));
  EXPECT_TRUE(open->empty());
}

TEST_P(RecordStoreTest, MarkInterruptedTakesOnlyTheNamedUnitsStillInProgress) {
  auto store = Open();
  ASSERT_TRUE(store);
  // The id is also the second of the start, which fixes the order of both lists below. Units 1 and
  // 2 are in progress and 3 has ended.
  for (const std::string id : {"1", "2", "3"}) {
    UnitRecord row = Row(id, "2026-12-17T10:00:0" + id + ".000Z");
    row.outcome = id == "3" ? "success" : "in progress";
    ASSERT_TRUE(IsOk(store->Put(row, "w")));
  }
  // A row of a kavflash from before leases has none.
  Exec("DELETE FROM kav_leases WHERE id = '2'");
  const Result<std::vector<OpenUnit>> open = store->OpenUnits();
  ASSERT_TRUE(IsOk(open));
  ASSERT_EQ(open->size(), 2u);
  EXPECT_EQ((*open)[1].row.id, "2");
  EXPECT_EQ((*open)[1].writer, "");
  // A unit without a lease is open, with no writer and not expired. Whoever looks for abandoned
  // units has to treat a missing lease as unknown and not as one that ran out.
  EXPECT_FALSE((*open)[1].leaseExpired);

  ASSERT_TRUE(IsOk(store->MarkInterrupted({"1", "3"})));
  std::vector<std::string> outcomes;
  for (const UnitRecord& row : ListAll(*store)) outcomes.push_back(row.outcome);
  // Unit 1 is named and in progress, so it changes. Unit 2 is in progress but not named, and unit
  // 3 is named but has ended, so both stay as they were.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"interrupted", "in progress", "success"}));
  // The lease of unit 1 went with its change. That of unit 2 was deleted above, and unit 3 had
  // none.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 0);
}

TEST_P(RecordStoreTest, ReadingTakesAStoreAsItIsAndChangesNothing) {
  // A store of the last schema, with a unit in progress.
  if (!GetParam().server) std::filesystem::create_directories(dir_.File("records"));
  // The steps count from 0, so steps 0 and 1 together make schema 2.
  for (const std::size_t step : {0u, 1u}) {
    for (const std::string& sql : records::MigrationSteps()[step]) Exec(sql);
  }
  // The steps do not make the version table, so it is made here. Without it the store's schema
  // could not be told.
  Exec("CREATE TABLE kav_schema (version INTEGER NOT NULL)");
  Exec("INSERT INTO kav_schema (version) VALUES (2)");
  // The values go by position and are the 29 columns of this schema. The 33 of today are these and
  // four after them, for the job and the unit's serial.
  Exec(
      "INSERT INTO units VALUES ('old', '2026-01-02T03:04:05.006Z', '', 'bench1', 7, "
      "'/dev/ttyUSB0', '/dev/ttyUSB0', '', '', 'FT1', '', 'a.bin', 10, '', 'normal', '', "
      "'0x010000', '', '', '', 'in progress', '', '', 1, 0, 1, 0, 500, '1.8')");
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(where_, StoreUse::Read);
  ASSERT_TRUE(IsOk(store));
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  ASSERT_TRUE(IsOk(rows));
  ASSERT_EQ(rows->size(), 1u);
  const Result<std::vector<OpenUnit>> open = (*store)->OpenUnits();
  ASSERT_TRUE(IsOk(open));
  ASSERT_EQ(open->size(), 1u);
  // This store has no lease for the unit, and the open units have to be readable all the same.
  EXPECT_EQ((*open)[0].writer, "");
  // The version and the indexes are those made above. Five of the seven indexes exist: those on
  // the job's name and the unit's serial need columns that this schema does not have.
  EXPECT_EQ(Number("SELECT version FROM kav_schema"), 2);
  EXPECT_EQ(Number(GetParam().indexCountSql), 5);
}

TEST_P(RecordStoreTest, HostileTextIsStoredAsTextAndComesBackSafe) {
  struct Case {
    std::string name;
    std::string written;
    std::string read;
  };
  const std::string replacement = "\xef\xbf\xbd";
  // Each byte that is not part of valid UTF-8 becomes one U+FFFD: a sequence cut after two bytes
  // gives two of them, a surrogate of three bytes gives three. A NUL is replaced too, while other
  // control bytes, quotes and SQL in the text stay as they are.
  const std::vector<Case> cases = {
      {"quotes", "O'Brien said \"hi\"", "O'Brien said \"hi\""},
      {"injection", "'); DROP TABLE units;--", "'); DROP TABLE units;--"},
      {"control bytes", "\x01\x1b[31mred\x7f\t\r\n", "\x01\x1b[31mred\x7f\t\r\n"},
      {"nul inside", std::string("a\0b", 3), "a" + replacement + "b"},
      {"invalid bytes", "\xff\xfe ok", replacement + replacement + " ok"},
      {"cut sequence", "end \xe3\x81", "end " + replacement + replacement},
      {"overlong", "\xc0\xaf", replacement + replacement},
      {"surrogate", "\xed\xa0\x80", replacement + replacement + replacement},
      {"valid", "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xf0\x9f\x94\xa7",
       "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88 \xf0\x9f\x94\xa7"},
  };
  auto store = Open();
  ASSERT_TRUE(store);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    UnitRecord row = Row("id" + std::to_string(i), "2026-12-17T10:00:00.000Z");
    // Three fields take the text, one of them the field the filter looks in.
    row.port = row.error = row.versionAfter = cases[i].written;
    ASSERT_TRUE(IsOk(store->Put(row, "w1"))) << cases[i].name;
    // Found by the text as written: filters are made safe the same way.
    const std::vector<UnitRecord> rows =
        ListAll(*store, Filter({{&RecordFilter::port, cases[i].written}}));
    // Exactly one: two texts that became equal once replaced would be found together here and
    // fail.
    ASSERT_EQ(rows.size(), 1u) << cases[i].name;
    EXPECT_EQ(rows[0].id, row.id) << cases[i].name;
    EXPECT_EQ(rows[0].error, cases[i].read) << cases[i].name;
    EXPECT_EQ(rows[0].versionAfter, cases[i].read) << cases[i].name;
  }
  // Every row is still there after the text with the DROP TABLE in it, so it was stored as a value
  // and not run.
  EXPECT_EQ(ListAll(*store).size(), cases.size());
}

TEST_P(RecordStoreTest, SeveralWritersAtOnceLoseNothing) {
  constexpr int Writers = 4;
  constexpr int RowsEach = 25;
  // Holds each thread until all four have arrived, so that they open the store at the same time
  // and not one after another.
  std::latch start(Writers);
  // One place for each thread, made before the threads start and never resized, so they write
  // without a lock. The texts are read only after the joins, where the main thread does the
  // checks.
  std::vector<std::string> problems(Writers);
  std::vector<std::thread> threads;
  // Every writer opens a store that does not exist yet: the schema is made once.
  for (int writer = 0; writer < Writers; ++writer) {
    // The number is captured by value, as the loop changes it while the threads run.
    threads.emplace_back([&, writer] {
      start.arrive_and_wait();
      std::string& problem = problems[writer];
      const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(where_, StoreUse::Write);
      if (!store) {
        problem = "not opened: " + store.Reason();
        return;
      }
      for (int i = 0; i < RowsEach; ++i) {
        UnitRecord row =
            Row("w" + std::to_string(writer) + "-" + std::to_string(i), "2026-12-17T10:00:00.000Z");
        // Each row is written twice, which makes 4 * 25 * 2 = 200 writes and has the threads
        // adding and removing leases at once as well as rows.
        for (const char* outcome : {"in progress", "success"}) {
          row.outcome = outcome;
          if (const PutResult put = (*store)->Put(row, "w1"); !put) {
            problem = put.Reason();
            return;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& problem : problems) EXPECT_EQ(problem, "");
  auto store = Open();
  ASSERT_TRUE(store);
  const std::vector<UnitRecord> rows = ListAll(*store);
  std::set<std::string> ids;
  for (const UnitRecord& row : rows) {
    ids.insert(row.id);
    EXPECT_EQ(row.outcome, "success") << row.id;
  }
  // 100 rows and 100 different ids: nothing was lost and nothing written twice. The loop above
  // also found each row in its second state.
  EXPECT_EQ(rows.size(), std::size_t{Writers * RowsEach});
  EXPECT_EQ(ids.size(), std::size_t{Writers * RowsEach});
  // One version row, though four threads found no schema and set out to make it.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_schema"), 1);
}

TEST_P(RecordStoreTest, ANewStoreIsMadeAtTheCurrentSchema) {
  ASSERT_TRUE(Open());
  // A new schema changes this number and those in the upgrade tests, and ANewerSchemaIsRefused has
  // to move on to the next.
  EXPECT_EQ(Number("SELECT version FROM kav_schema"), 5);
  EXPECT_EQ(Number("SELECT count(*) FROM kav_schema"), 1);
  EXPECT_EQ(Number(GetParam().indexCountSql), 7);
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 0);
  // Opening again changes nothing.
  ASSERT_TRUE(Open());
  EXPECT_EQ(Number("SELECT count(*) FROM kav_schema"), 1);
}

TEST_P(RecordStoreTest, AVersionOneStoreIsUpgradedKeepingItsRows) {
  // What the first kavflash with records made.
  if (!GetParam().server) std::filesystem::create_directories(dir_.File("records"));
  // The first step alone is schema 1: the table units without any of the seven indexes, as the
  // count of 0 below confirms.
  for (const std::string& sql : records::MigrationSteps()[0]) Exec(sql);
  Exec("CREATE TABLE kav_schema (version INTEGER NOT NULL)");
  Exec("INSERT INTO kav_schema (version) VALUES (1)");
  Exec(
      "INSERT INTO units VALUES ('old', '2026-01-02T03:04:05.006Z', '', 'bench1', 7, "
      "'/dev/ttyUSB0', '/dev/ttyUSB0', '', '', 'FT1', '', 'a.bin', 10, '', 'normal', '', "
      "'0x010000', '', '', '', 'success', '', '', 1, 0, 1, 0, 500, '1.8')");
  EXPECT_EQ(Number(GetParam().indexCountSql), 0);

  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(Number("SELECT version FROM kav_schema"), 5);
  // The upgrade makes the table of leases but adds none for the old row, which has ended.
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 0);
  EXPECT_EQ(Number("SELECT count(*) FROM kav_schema"), 1);
  EXPECT_EQ(Number(GetParam().indexCountSql), 7);
  // The old row is looked up through a filter and not just listed, so it has to be found by a
  // serial in another case after the upgrade.
  const std::vector<UnitRecord> rows = ListAll(*store, Filter({{&RecordFilter::serial, "ft1"}}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "old");
  EXPECT_EQ(rows[0].durationMs, 500);
  EXPECT_EQ(rows[0].programVersion, "1.8");
}

TEST_P(RecordStoreTest, ANewerSchemaIsRefused) {
  {
    // The store is closed at the end of this block, before its version is changed underneath it.
    auto store = Open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(IsOk(store->Put(EveryField(), "w1")));
  }
  // One above the current 5, the smallest version this program does not know.
  Exec("UPDATE kav_schema SET version = 6");
  // Reading is refused like writing: a store with an unknown schema is not read as far as it goes.
  // The reason names the place as the engine shows it, with both versions.
  for (const StoreUse use : {StoreUse::Write, StoreUse::Read}) {
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(where_, use);
    EXPECT_FALSE(store);
    EXPECT_EQ(store.Reason(),
              GetParam().shown(where_) +
                  " was written by a newer kavflash (schema 6; this one knows up to 5)");
  }
  // The refusal leaves the row that was written before.
  EXPECT_EQ(Number("SELECT count(*) FROM units"), 1);
}

TEST_P(RecordStoreTest, TheColumnsAreThoseOfTheRow) {
  ASSERT_TRUE(Open());
  // Every field has its column, and the table has no other.
  std::string columns;
  for (const records::Column& column : records::Columns()) {
    columns += std::string(columns.empty() ? "" : ", ") + column.name;
  }
  // A column name that the table lacks makes this statement fail. Together with the equal counts
  // below, this shows that the list and the table have the same 33 columns.
  Exec("SELECT " + columns + " FROM units");
  EXPECT_EQ(records::Columns().size(), 33u);
  EXPECT_EQ(Number(GetParam().server
                       ? "SELECT count(*) FROM information_schema.columns WHERE table_name = "
                         "'units'"
                       : "SELECT count(*) FROM pragma_table_info('units')"),
            33);
}

TEST_P(RecordStoreTest, AStoreFromBeforeJobsIsReadAsItIsAndUpgradedInPlace) {
  // What kavflash 1.9 made: schema 3, no job columns.
  if (!GetParam().server) std::filesystem::create_directories(dir_.File("records"));
  // Three steps make schema 3, so this row has the same 29 values as in the older stores.
  for (const std::size_t step : {0u, 1u, 2u}) {
    for (const std::string& sql : records::MigrationSteps()[step]) Exec(sql);
  }
  Exec("CREATE TABLE kav_schema (version INTEGER NOT NULL)");
  Exec("INSERT INTO kav_schema (version) VALUES (3)");
  Exec(
      "INSERT INTO units VALUES ('old', '2026-01-02T03:04:05.006Z', '', 'bench1', 7, "
      "'/dev/ttyUSB0', '/dev/ttyUSB0', '', '', 'FT1', '', 'a.bin', 10, '', 'normal', '', "
      "'0x010000', '', '', '', 'success', '', '', 1, 0, 1, 0, 500, '1.9')");
  {
    // Opened for reading first and closed with the block, because the Open after it upgrades the
    // store and the old schema would be gone.
    const Result<std::unique_ptr<RecordStore>> read = OpenRecordStore(where_, StoreUse::Read);
    ASSERT_TRUE(IsOk(read));
    const Result<std::vector<UnitRecord>> rows = (*read)->List({});
    ASSERT_TRUE(IsOk(rows));
    ASSERT_EQ(rows->size(), 1u);
    // Fields whose columns do not exist are read as empty texts.
    EXPECT_EQ((*rows)[0].jobName, "");
    // A filter on a missing column passes no row. It neither fails nor is passed over, which would
    // give every row.
    EXPECT_TRUE(ListAll(**read, Filter({{&RecordFilter::job, "KAV60 V2.00"}})).empty());
    EXPECT_EQ((*rows)[0].unitSerial, "");
    EXPECT_TRUE(ListAll(**read, Filter({{&RecordFilter::unit, "KAV60-00000001"}})).empty());
    EXPECT_EQ(Number("SELECT version FROM kav_schema"), 3);
  }
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(Number("SELECT version FROM kav_schema"), 5);
  EXPECT_EQ(Number(GetParam().indexCountSql), 7);
  UnitRecord run = EveryField();
  run.id = "new";
  run.jobName = "KAV60 V2.00";
  run.jobSha256 = std::string(64, 'b');
  run.jobKey = "472320D6F392BF69";
  run.unitSerial = "KAV60-00000001";
  ASSERT_TRUE(IsOk(store->Put(run, "w1")));
  const std::vector<UnitRecord> all = ListAll(*store);
  ASSERT_EQ(all.size(), 2u);
  // The old row starts in January 2026 and the new one in December, so it is listed first. It has
  // no job after the upgrade either.
  EXPECT_EQ(all[0].id, "old");
  EXPECT_EQ(all[0].jobName, "");
  const std::vector<UnitRecord> job =
      ListAll(*store, Filter({{&RecordFilter::job, "KAV60 V2.00"}}));
  ASSERT_EQ(job.size(), 1u);
  // The store makes texts valid before it writes them, so the row is compared with what SafeRecord
  // makes of it.
  EXPECT_EQ(job[0], records::SafeRecord(run));
  EXPECT_EQ(ListAll(*store, Filter({{&RecordFilter::unit, "KAV60-00000001"}})), job);
}

// GoogleTest joins tests and parameters when the program starts, so the test below these lines
// runs as well, although it is defined after them.
INSTANTIATE_TEST_SUITE_P(Engines, RecordStoreTest, testing::Values(Sqlite), CaseName());
INSTANTIATE_TEST_SUITE_P(Engines, RecordWriterTest, testing::Values(Sqlite), CaseName());

}  // namespace

// The same rule as for PutAll, for a single Put: the refusal is put down to the row and names the
// broken rule.
TEST_P(RecordStoreTest, ARowAgainstTheStoresRulesIsRefusedAsTheRowAndNotAsTheStore) {
  const std::unique_ptr<RecordStore> store = Open();
  ASSERT_TRUE(store);
  Exec(GetParam().refuseSql);
  UnitRecord refused = Row("b", "2026-12-17T10:00:00.000Z");
  refused.usbSerial = "refused";
  const PutResult put = store->Put(refused, "w");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.WhyNot().rowRefused) << put.Reason();
  EXPECT_NE(put.Reason().find("no_refused_serials"), std::string::npos) << put.Reason();
  // The store takes the rows after it.
  EXPECT_TRUE(store->Put(Row("c", "2026-12-17T10:01:00.000Z"), "w"));
  // Only c is there: the refused row left nothing in the table.
  EXPECT_EQ(ListAll(*store).size(), 1u);
}
