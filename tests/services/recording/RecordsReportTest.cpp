// What `kavflash records` prints of the rows: every field in CSV and JSON, the table, and
// a summary per adapter, with the device's own text made safe in each.

#include "services/recording/RecordsReport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "services/recording/RecordTimes.h"
#include "services/recording/UnitRecorder.h"
#include "tests/support/LocalZone.h"

namespace {

// Builds a finished unit's record with fixed values. An empty serial stands for a port without a
// USB serial: port and device both become /dev/ttyS0 and usbSerial stays empty. Fields not set
// here, such as usbVendor, imageSha256 or blocksResent, keep their defaults, and the CSV test
// relies on those printing as empty text or 0.
UnitRecord Row(const std::string& serial, const std::string& outcome, std::int64_t blocks,
               std::int64_t missed) {
  UnitRecord row;
  row.id = "0123456789abcdef0123456789abcdef";
  row.startedAt = "2026-12-17T22:16:58.123Z";
  row.endedAt = "2026-12-17T22:17:10.468Z";
  row.host = "bench-3";
  row.pid = 4242;
  row.port = serial.empty() ? "/dev/ttyS0" : "serial=" + serial;
  row.device = serial.empty() ? "/dev/ttyS0" : "/dev/ttyUSB0";
  row.usbSerial = serial;
  row.imageFile = "/srv/fw/kav60-v2.kav";
  row.imageSize = 65552;
  row.imageType = "normal";
  row.imageModel = "KAV60";
  row.imageBase = "0x010000";
  row.model = "KAV60";
  row.versionBefore = "KAV60 V1.00";
  // Only a success has a version read back afterwards, so every other outcome leaves this column
  // empty in the expected CSV.
  row.versionAfter = outcome == "success" ? "KAV60 V2.00" : "";
  row.outcome = outcome;
  row.blocks = blocks;
  row.missedAcks = missed;
  row.durationMs = 12345;
  row.programVersion = "1.9";
  row.jobName = "KAV60 V2.00";
  row.jobSha256 = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  row.jobKey = "472320D6F392BF69";
  row.unitSerial = "KAV60-00000001";
  return row;
}

// The device chooses its version text, so each case is one way that text could break a row or act
// on whoever opens the file. Text that a spreadsheet would run as a formula gets a leading
// apostrophe, placed inside the quotes when the field also needs quoting. Control bytes become
// visible \xNN text, and a byte that is not UTF-8 becomes U+FFFD.
TEST(RecordsCsvTest, HostileTextFromTheDeviceStaysOneSafeField) {
  struct Case {
    const char* what;
    std::string version;
    const char* field;
  };
  const Case cases[] = {
      {"separator and quotes", "KAV60 \"V2\", beta", "\"KAV60 \"\"V2\"\", beta\""},
      {"a formula", "=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"a plus", "+1", "'+1"},
      {"a minus", "-1+1", "'-1+1"},
      {"an at", "@SUM(A1)", "'@SUM(A1)"},
      {"a line break and escape", "V2\r\n\x1b[2J", "V2\\x0D\\x0A\\x1B[2J"},
      {"not UTF-8", "KAV\xff", "KAV\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    UnitRecord row = Row("", "success", 1, 0);
    row.versionAfter = c.version;
    const std::string csv = RecordsCsv({row});
    // The neighbouring columns are part of the search: versionBefore in front and outcome behind
    // prove that the text stayed in its own field and did not spill into the next.
    EXPECT_NE(csv.find(std::string(",KAV60 V1.00,") + c.field + ",success,"), std::string::npos)
        << c.what << ":\n"
        << csv;
    // One line feed ends the heading and one ends the row. The case with \r\n in the version would
    // make it three if the break went out raw.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 2) << c.what;
  }
}

TEST(RecordsJsonTest, EveryFieldWithNumbersAsNumbersAndTheDevicesTextEscaped) {
  UnitRecord row = Row("FT4AB12", "failed", 10, 3);
  // Three kinds of trouble in one value: quotes and an escape byte, which JSON can carry once
  // escaped, and \xff, which is not valid UTF-8 and so has to be replaced.
  row.versionBefore = "KAV60 \"V1\"\x1b[31m\xff";
  const nlohmann::json json = nlohmann::json::parse(RecordsJson({row}));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 1u);
  // The CSV has one column more, 34, because it appends startedAtLocal, which is worked out and
  // not stored. A new field in the record changes this count and the CSV test's expected text.
  EXPECT_EQ(json[0].size(), 33u) << "every field of a record";
  EXPECT_EQ(json[0]["jobName"], "KAV60 V2.00");
  EXPECT_EQ(json[0]["unitSerial"], "KAV60-00000001");
  EXPECT_EQ(json[0]["jobKey"], "472320D6F392BF69");
  EXPECT_EQ(json[0]["pid"], 4242);
  EXPECT_EQ(json[0]["missedAcks"], 3);
  EXPECT_EQ(json[0]["outcome"], "failed");
  // Parsing undoes the JSON escapes, so the quotes and the escape byte come back as they were.
  // Only the \xff is lost, replaced by the three bytes of U+FFFD.
  EXPECT_EQ(json[0]["versionBefore"], "KAV60 \"V1\"\x1b[31m\xEF\xBF\xBD");
  EXPECT_EQ(RecordsJson({}), "[]\n");
}

TEST(RecordsTableTest, AHeadingAndEachUnitWithItsOutsideTextShownSafely) {
  UnitRecord row = Row("FT4AB12", "failed", 10, 3);
  row.error = "ファームウェアの書き込みに失敗しました";
  row.reason = "the serial adapter was disconnected";
  // A terminal that received these bytes raw would take them as an order to set its window title,
  // so neither the escape that opens the sequence nor the bell that ends it may reach the table.
  row.versionBefore = "KAV\x1b]0;owned\x07";
  const std::string table = RecordsTable({row});
  EXPECT_EQ(table.find('\x1b'), std::string::npos);
  EXPECT_EQ(table.find('\x07'), std::string::npos);
  EXPECT_NE(table.find("kav60-v2.kav"), std::string::npos) << "the file's name, not its folder";
  EXPECT_EQ(table.find("/srv/fw"), std::string::npos);
  // Making text safe must not touch ordinary characters outside ASCII: the Japanese error is
  // printed whole, with the reason after it in brackets.
  EXPECT_NE(
      table.find("ファームウェアの書き込みに失敗しました (the serial adapter was disconnected)"),
      std::string::npos);
  // The row's 12345 ms is shown as seconds with one decimal.
  EXPECT_NE(table.find("12.3"), std::string::npos) << "seconds";
}

// Gives the tests that print local times UseZone and UsePosixZone, so their results do not hang on
// the zone of the machine they run on.
class RecordsTableZoneTest : public LocalZoneTest {};

// The start column's heading and cells, as the table prints them.
std::vector<std::string> StartColumn(const std::string& table) {
  std::vector<std::string> column;
  std::istringstream lines(table);
  // Columns are parted by at least two spaces, while a start or its heading holds only single
  // ones, so the first double space ends the cell. An empty start yields an empty string, and a
  // line without a double space is taken whole.
  for (std::string line; std::getline(lines, line);)
    column.push_back(line.substr(0, line.find("  ")));
  return column;
}

TEST_F(RecordsTableZoneTest, AFixedZoneOnEverySystem) {
  // POSIX zone strings count hours west of UTC as positive, so JST-9 is nine hours ahead: 23:31:05
  // on the 17th becomes 08:31:05 on the 18th. Such a string states its own offset and needs no
  // zone database, so this test also runs on Windows, where the one with named zones is left out.
  UsePosixZone("JST-9");
  std::vector<UnitRecord> rows = {Row("FT4AB12", "success", 1, 0)};
  rows[0].startedAt = "2026-12-17T23:31:05.250Z";
  EXPECT_EQ(StartColumn(RecordsTable(rows)),
            (std::vector<std::string>{"STARTED (UTC+09:00)", "2026-12-18 08:31:05"}));
}

// Every field, then the start on the local clock: the unit started at 07:16 on the 18th in
// Japan, the 17th in UTC.
TEST_F(RecordsTableZoneTest, CsvHasAHeaderOfEveryFieldAndOneLinePerUnitWithItsLocalStartLast) {
  UsePosixZone("JST-9");
  std::vector<UnitRecord> rows = {Row("FT4AB12", "success", 256, 4), Row("", "failed", 0, 0)};
  rows[1].startedAt = "yesterday";
  // Comparing the whole text pins the order of the columns, the CRLF line ends, and how unset
  // fields look: text is empty, numbers are 0. The second row's start is printed unchanged in its
  // own column, and only the local one at the end is left empty.
  EXPECT_EQ(
      RecordsCsv(rows),
      "id,startedAt,endedAt,host,pid,port,device,usbVendor,usbProduct,usbSerial,"
      "usbLocation,imageFile,imageSize,imageSha256,imageType,imageModel,imageBase,model,"
      "versionBefore,versionAfter,outcome,error,reason,blocks,blocksResent,probeTries,"
      "missedAcks,durationMs,programVersion,jobName,jobSha256,jobKey,unitSerial,startedAtLocal\r\n"
      "0123456789abcdef0123456789abcdef,2026-12-17T22:16:58.123Z,2026-12-17T22:17:10.468Z,"
      "bench-3,4242,serial=FT4AB12,/dev/ttyUSB0,,,FT4AB12,,/srv/fw/kav60-v2.kav,65552,,"
      "normal,KAV60,0x010000,KAV60,KAV60 V1.00,KAV60 V2.00,success,,,256,0,0,4,12345,1.9,"
      "KAV60 V2.00,9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08,"
      "472320D6F392BF69,KAV60-00000001,2026-12-18 07:16:58\r\n"
      // A start in no form of the store's has no local time.
      "0123456789abcdef0123456789abcdef,yesterday,2026-12-17T22:17:10.468Z,"
      "bench-3,4242,/dev/ttyS0,/dev/ttyS0,,,,,/srv/fw/kav60-v2.kav,65552,,"
      "normal,KAV60,0x010000,KAV60,KAV60 V1.00,,failed,,,0,0,0,0,12345,1.9,"
      "KAV60 V2.00,9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08,"
      "472320D6F392BF69,KAV60-00000001,\r\n");
}

// The heading depends on all the rows together. If every start that parses has the same offset,
// the heading names it and the cells leave it out. If the offsets differ, the heading says LOCAL
// and each cell carries its own. If no start parses, or there are no rows, the heading is plain
// STARTED.
TEST_F(RecordsTableZoneTest, StartsAreOnTheLocalClockWithTheirOffsetNamed) {
#ifndef _WIN32
  struct Case {
    const char* zone;
    std::vector<std::string> startedAt;
    // The heading, then a cell per row.
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"Asia/Tokyo",
       {"2026-12-17T22:16:58.123Z", "2026-12-17T14:59:59.999Z"},
       {"STARTED (UTC+09:00)", "2026-12-18 07:16:58", "2026-12-17 23:59:59"}},
      {"UTC", {"2026-12-17T22:16:58.123Z"}, {"STARTED (UTC+00:00)", "2026-12-17 22:16:58"}},
      {"America/St_Johns",
       {"2026-12-17T02:00:00.000Z"},
       {"STARTED (UTC-03:30)", "2026-12-16 22:30:00"}},
      {"Europe/Berlin",
       {"2026-07-01T10:00:00.000Z"},
       {"STARTED (UTC+02:00)", "2026-07-01 12:00:00"}},
      // Summer time ends on 25 October 2026 at 01:00 UTC: the clock shows 02:00 to 03:00 twice,
      // and each start says which time it was.
      {"Europe/Berlin",
       {"2026-10-25T00:30:00.000Z", "2026-10-25T00:59:59.999Z", "2026-10-25T01:00:00.000Z",
        "2026-10-25T01:30:00.000Z"},
       {"STARTED (LOCAL)", "2026-10-25 02:30:00+02:00", "2026-10-25 02:59:59+02:00",
        "2026-10-25 02:00:00+01:00", "2026-10-25 02:30:00+01:00"}},
      // And begins on 29 March 2026 at 01:00 UTC.
      {"Europe/Berlin",
       {"2026-03-29T00:59:59.000Z", "2026-03-29T01:00:00.000Z"},
       {"STARTED (LOCAL)", "2026-03-29 01:59:59+01:00", "2026-03-29 03:00:00+02:00"}},
      // A time in no form of the store's is shown as it is, and names no offset.
      {"Asia/Tokyo",
       {"yesterday", "", "2026-12-17T22:16:58.123Z"},
       {"STARTED (UTC+09:00)", "yesterday", "", "2026-12-18 07:16:58"}},
      {"Asia/Tokyo", {"yesterday"}, {"STARTED", "yesterday"}},
      {"Asia/Tokyo", {}, {"STARTED"}},
  };
  for (const Case& c : cases) {
    UseZone(c.zone);
    std::vector<UnitRecord> rows;
    for (const std::string& startedAt : c.startedAt) {
      rows.push_back(Row("FT4AB12", "success", 1, 0));
      rows.back().startedAt = startedAt;
    }
    const std::vector<std::string> shown = StartColumn(RecordsTable(rows));
    EXPECT_EQ(shown, c.shown) << c.zone << " " << testing::PrintToString(c.startedAt);
    // A start copied from the table is, for --since, the second it began in.
    for (std::size_t i = 1; i < shown.size() && i <= rows.size(); ++i) {
      // shown[0] is the heading, so shown[i] belongs to startedAt[i - 1]. The loop is bounded by
      // both sizes because the check above does not stop the test when the column has the wrong
      // length.
      const std::optional<RecordInstant> at = ParseRecordTime(c.startedAt[i - 1]);
      if (!at) continue;
      // This parses in the zone still in use, which is why the repeated hour needs an offset in
      // the cell: 02:30:00+02:00 is 00:30 UTC, but 02:30:00+01:00 is 01:30 UTC.
      const std::optional<RecordInstant> copied = ParseRecordTime(shown[i]);
      ASSERT_TRUE(copied) << shown[i];
      // The table drops fractions of a second, so the original is floored before comparing:
      // 14:59:59.999Z is shown as 23:59:59 in Tokyo and reads back as 14:59:59Z.
      EXPECT_EQ(UtcText(*copied), UtcText(std::chrono::floor<std::chrono::seconds>(*at)))
          << c.zone << " " << shown[i];
    }
  }
#endif
}

TEST(AdapterSummaryTest, UnitsAreCountedPerAdapterAndAFailingOneIsLineTrouble) {
  const std::vector<UnitRecord> rows = {
      Row("FT01", "success", 1000, 2),  Row("FT01", "success", 1000, 0),
      Row("FT02", "success", 1000, 1),  Row("FT03", "failed", 1000, 60),
      Row("FT03", "interrupted", 0, 0), Row("", "cancelled", 500, 0),
      Row("FT02", "in progress", 0, 0),
  };
  // The rows go in mixed up, yet the summary comes out sorted by adapter name, with /dev/ttyS0
  // before the serial= names. The indexes below depend on that order.
  const std::vector<AdapterSummary> summary = SummarizeByAdapter(rows);
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0].adapter, "/dev/ttyS0");
  EXPECT_EQ(summary[0].units.cancelled, 1);
  EXPECT_EQ(summary[1].adapter, "serial=FT01");
  EXPECT_EQ(summary[1].units.Units(), 2);
  EXPECT_EQ(summary[1].units.succeeded, 2);
  // The rate is taken over the adapter's total, not averaged per unit: 2 missed of 2000 blocks is
  // 1.0 per 1000.
  EXPECT_DOUBLE_EQ(summary[1].missedAcksPer1000Blocks, 1.0);
  EXPECT_FALSE(summary[1].lineTrouble);
  EXPECT_EQ(summary[2].units.Units(), 2) << "a unit in progress counts as a unit";
  EXPECT_EQ(summary[3].adapter, "serial=FT03");
  EXPECT_EQ(summary[3].units.failed, 1);
  EXPECT_EQ(summary[3].units.interrupted, 1);
  // The interrupted unit adds no blocks, so the rate stays at 60 missed of 1000.
  EXPECT_DOUBLE_EQ(summary[3].missedAcksPer1000Blocks, 60.0);
  EXPECT_TRUE(summary[3].lineTrouble);
  EXPECT_NE(SummaryTable(summary).find("check the cable or adapter"), std::string::npos);
  // Everything before the first carriage return is the heading line. The exported names are not
  // those of the struct: what is lineTrouble in code is flagged in the output.
  EXPECT_EQ(SummaryCsv(summary).substr(0, SummaryCsv(summary).find('\r')),
            "adapter,units,succeeded,failed,cancelled,interrupted,blocks,missedAcks,"
            "retriesPer1000Blocks,flagged");
  EXPECT_EQ(nlohmann::json::parse(SummaryJson(summary))[3]["flagged"], true);
}

}  // namespace

namespace {

TEST(RecordsWriteTest, ARowSourceThatFailsIsRefusedWithItsReason) {
  for (const RecordsForm form : {RecordsForm::Table, RecordsForm::Csv, RecordsForm::Json}) {
    int reads = 0;
    std::string text;
    const Result<> written = WriteRecords(
        form,
        [&](const std::function<void(const UnitRecord&)>& each) -> Result<> {
          // The source hands over one good row and then fails, so the refusal comes after rows
          // have already been seen. Its reason must come back unchanged in each form, and a form
          // that wants a second pass over the rows must not start one after a failed first.
          ++reads;
          each(Row("FT01", "success", 1, 0));
          return Refused("the record file x cannot be read: disk I/O error");
        },
        [&](std::string_view piece) { text += piece; });
    EXPECT_FALSE(written);
    EXPECT_EQ(written.Reason(), "the record file x cannot be read: disk I/O error");
    EXPECT_EQ(reads, 1) << "nothing is read after a read that failed";
  }
}

TEST(AdapterSummaryTest, GroupsInAnyCutAndRowsTakenAwaySumAsTheRowsThatAreLeft) {
  const std::vector<UnitRecord> rows = {
      Row("FT01", "success", 1000, 2),   Row("FT01", "failed", 1000, 30),
      Row("FT02", "success", 1000, 1),   Row("", "cancelled", 500, 0),
      Row("FT03", "interrupted", 10, 1),
  };
  std::vector<RecordGroup> groups;
  for (const UnitRecord& row : rows) groups.push_back(GroupOf(row));
  // Two rows in one group, and rows that another part of the read takes away again.
  groups[0].units = 2;
  // The totals must match the unit count set above: two copies of rows[0] are 2000 blocks and 4
  // missed acks. The group with -1 below takes one copy away, leaving 1000 and 2, which is rows[0]
  // again.
  groups[0].blocks = 2000;
  groups[0].missedAcks = 4;
  groups.push_back(GroupOf(rows[0], -1));
  groups.push_back(GroupOf(Row("FT04", "success", 50, 0)));
  // Cancels the FT04 group just added, bringing its units to zero, so this adapter must vanish
  // from the summary and not show up as an empty line.
  groups.push_back(GroupOf(Row("FT04", "success", 50, 0), -1));
  const std::vector<AdapterSummary> summary = SummarizeGroups(groups);
  // SummarizeByAdapter works from the plain rows and serves as the reference. Comparing the CSV
  // texts covers each exported column at once.
  EXPECT_EQ(SummaryCsv(summary), SummaryCsv(SummarizeByAdapter(rows)));
  ASSERT_EQ(summary.size(), 4u) << "an adapter whose rows were all taken away is left out";
  EXPECT_EQ(summary[1].units.Units(), 2);
  EXPECT_EQ(summary[1].blocks, 2000);
  // FT01 is left with 2 missed acks from its success and 30 from its failure.
  EXPECT_EQ(summary[1].missedAcks, 32);
}

}  // namespace

// Units run from jobs: a job's yields after the benches' and the adapters', those of two jobs
// of one name apart and told apart by their manifests, and a bare image's units in none.
TEST(YieldSummaryTest, EachJobHasItsYieldsAfterTheBenchesAndAdapters) {
  const std::string oldJob(64, 'a');
  const std::string newJob(64, 'b');
  // The three numbers are units, those good at first pass and those good in the end. Rows are
  // summed before dividing, and negative ones subtract: bench2 has 2 + 4 - 1 = 5 units and 1 + 4 -
  // 1 = 4 first passes, hence 0.8. The new job has 1 + 2 - 1 = 2 units, 0 + 1 - 1 = 0 first passes
  // and 0 + 2 - 1 = 1 good in the end, hence 0.0 and 0.5.
  const std::vector<UnitYield> yields = {
      {"bench1", "FTA", "/dev/ttyUSB0", 3, 2, 3, "KAV60 line", oldJob},
      {"bench1", "FTA", "/dev/ttyUSB0", 1, 0, 0, "KAV60 line", newJob},
      {"bench2", "FTB", "/dev/ttyUSB1", 2, 1, 2, "KAV60 line", newJob},
      {"bench2", "FTB", "/dev/ttyUSB1", 4, 4, 4, "", ""},
      // Units taken away, as a range laid over gives them.
      {"bench2", "FTB", "/dev/ttyUSB1", -1, -1, -1, "KAV60 line", newJob},
  };
  const std::vector<YieldSummary> expected = {
      {"bench", "bench1", 4, 0.5, 0.75, ""},          {"bench", "bench2", 5, 0.8, 1.0, ""},
      {"adapter", "serial=FTA", 4, 0.5, 0.75, ""},    {"adapter", "serial=FTB", 5, 0.8, 1.0, ""},
      {"job", "KAV60 line", 3, 2.0 / 3, 1.0, oldJob}, {"job", "KAV60 line", 2, 0.0, 0.5, newJob},
  };
  EXPECT_EQ(SummarizeYields(yields), expected);
  // The JSON array's objects of benches and adapters are as they were; a job's names its
  // manifest last.
  const nlohmann::json json = nlohmann::json::parse(SummaryJson({}, expected));
  ASSERT_EQ(json.size(), 6u);
  // The parsed object keeps its keys sorted, so this shows which keys and values there are, not
  // the order in which they were written.
  EXPECT_EQ(
      json[0].dump(),
      R"({"finalYield":0.75,"firstPassYield":0.5,"name":"bench1","units":4,"yieldOf":"bench"})");
  EXPECT_FALSE(json[3].contains("jobSha256"));
  EXPECT_EQ(json[5]["yieldOf"], "job");
  EXPECT_EQ(json[5]["jobSha256"], newJob);
  // Order can only be seen in the raw text, so the search runs there and not on the parsed array.
  EXPECT_NE(SummaryJson({}, expected).find(R"("finalYield":0.5,"jobSha256":")"), std::string::npos);
  // The table tells the two jobs of one name apart by the start of their manifest's SHA-256.
  const std::string table = SummaryTable({}, expected);
  // Twelve characters of the manifest's hash follow the name, then the column gap and the unit
  // count.
  EXPECT_NE(table.find("job KAV60 line (aaaaaaaaaaaa)  3"), std::string::npos) << table;
  EXPECT_NE(table.find("job KAV60 line (bbbbbbbbbbbb)  2"), std::string::npos) << table;
  // With a single job of that name there is nothing to tell apart, so the hash is left out.
  EXPECT_EQ(SummaryTable({}, {expected[4]}).find("(aaaa"), std::string::npos);
}
