// What `kavflash records` makes of its options: the store's filter, or the usage problem
// that it prints before it opens any store; and the byte-order mark before its CSV.

#include "apps/kavflash/RecordsCommand.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <span>
#include <string_view>
#include <vector>

#include "services/store/UnitColumns.h"
#include "services/store/UnitOutcome.h"
#include "tests/support/IsOk.h"

namespace {

// Feeds options and hand-made rows to RecordFilterOf, CsvByteOrderMark and RecordsText and
// compares the results, without opening a store. For the options, Given goes through Options into
// RecordFilterOf, which gives either a filter or the text of a usage problem. For the output, Unit
// and ScriptedDay build the rows that RecordsText prints as CSV, JSON or a table. ReadCsv splits
// the CSV again, so that its fields can be held against the rows or against the JSON of the same
// summary. The tests share no changing state and need no order.
struct Given {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> outcome;
};

// Port, serial and image get fixed values, so that a test can see them arrive in the filter
// unchanged. A field of Given left empty stays an unset option, which differs from an option given
// as "": the first sets no bound, the second is refused.
RecordsOptions Options(const Given& given) {
  RecordsOptions options;
  options.since = given.since;
  options.until = given.until;
  options.outcome = given.outcome;
  options.filter.port = "/dev/ttyUSB0";
  options.filter.serial = "FT4AB12";
  options.filter.image = "kav60-v2.kav";
  return options;
}

TEST(RecordsCommandTest, TimesBecomeInstantsInTheRowsForm) {
  struct Case {
    Given given;
    std::string since;
    std::string until;
  };
  // An unset option gives an empty bound. The others come out in UTC with milliseconds: 17:00 at
  // +09:00 is 17 - 9 = 08:00Z. Each time here has a Z or an offset, so the expected text does not
  // depend on the zone of the machine. The last pair is one millisecond apart and still a range.
  const Case cases[] = {
      {{}, "", ""},
      {{"2026-12-17T08:00Z", {}, {}}, "2026-12-17T08:00:00.000Z", ""},
      {{{}, "2026-12-17T17:00+09:00", {}}, "", "2026-12-17T08:00:00.000Z"},
      {{"2026-12-17T08:00:00.250Z", "2026-12-17T08:00:00.251Z", {}},
       "2026-12-17T08:00:00.250Z",
       "2026-12-17T08:00:00.251Z"},
  };
  for (const Case& c : cases) {
    const Result<RecordFilter> filter = RecordFilterOf(Options(c.given));
    // Stops the test on a refusal, since the filter is dereferenced below.
    ASSERT_TRUE(IsOk(filter));
    EXPECT_EQ(filter->since, c.since);
    EXPECT_EQ(filter->until, c.until);
    // The other filters go through as given.
    EXPECT_EQ(filter->port, "/dev/ttyUSB0");
    EXPECT_EQ(filter->serial, "FT4AB12");
    EXPECT_EQ(filter->image, "kav60-v2.kav");
    EXPECT_EQ(filter->outcome, "");
  }
}

TEST(RecordsCommandTest, EveryOutcomeIsTakenByItsNameAlone) {
  // Walks the table of names itself, so an outcome added there is tested without a change here.
  for (const auto& [outcome, name] : UnitOutcomeNames) {
    const Result<RecordFilter> filter = RecordFilterOf(Options({{}, {}, std::string(name)}));
    ASSERT_TRUE(IsOk(filter));
    EXPECT_EQ(filter->outcome, name);
  }
}

TEST(RecordsCommandTest, AnOptionThatWouldPickWrongRowsIsAUsageProblem) {
  // The problems are compared as whole texts, so a change of wording in the command must be made
  // here as well.
  const std::string forms =
      "give a local date or time (2026-12-17, 2026-12-17 08:02:11, 2026-12-17 08:02, "
      "2026-12-17T08), or a time with Z or an offset (2026-12-17T08:02:11Z, "
      "2026-12-17T17:02+09:00), in the years 1970 to 2199";
  const std::string outcomes =
      "is no outcome; give success, failed, cancelled, interrupted or \"in progress\"";
  struct Case {
    Given given;
    std::string problem;
  };
  // An option is refused when its text is empty, when it has the right form but names no real day
  // (30 February), or when the range it closes holds no instant. In the fourth case --since is a
  // good local date, so the problem names --until. Outcomes must match to the letter: "Failed" and
  // "in-progress" are refused, though "failed" and "in progress" are names.
  const Case cases[] = {
      {{"yesterday", {}, {}}, "--since 'yesterday' is not a time; " + forms},
      {{"17.12.2026", {}, {}}, "--since '17.12.2026' is not a time; " + forms},
      {{"", {}, {}}, "--since '' is not a time; " + forms},
      {{"2026-12-17", "2026-02-30", {}}, "--until '2026-02-30' is not a time; " + forms},
      {{"2026-12-17T09:00Z", "2026-12-17T08:00Z", {}},
       "--until '2026-12-17T08:00Z' must come after --since '2026-12-17T09:00Z': --until is the "
       "first instant not shown"},
      // The same instant, written two ways: no row can be in between.
      {{"2026-12-17T08:00Z", "2026-12-17T17:00+09:00", {}},
       "--until '2026-12-17T17:00+09:00' must come after --since '2026-12-17T08:00Z': --until is "
       "the first instant not shown"},
      {{{}, {}, "failure"}, "--outcome 'failure' " + outcomes},
      {{{}, {}, "succeeded"}, "--outcome 'succeeded' " + outcomes},
      {{{}, {}, "Failed"}, "--outcome 'Failed' " + outcomes},
      {{{}, {}, "in-progress"}, "--outcome 'in-progress' " + outcomes},
      {{{}, {}, ""}, "--outcome '' " + outcomes},
  };
  for (const Case& c : cases) {
    const Result<RecordFilter> filter = RecordFilterOf(Options(c.given));
    EXPECT_FALSE(filter);
    // The problem quotes the option's value as it was typed, not as the instant it was read as.
    EXPECT_EQ(filter.Reason(), c.problem);
  }
}

TEST(RecordsCommandTest, TheCsvMarkIsThePlatformsDefaultOffATerminalUnlessAskedFor) {
  struct Case {
    bool platformDefault;
    // Three states: empty when neither option was given, true for --bom, false for --no-bom.
    std::optional<bool> asked;
    bool toTerminal;
    bool mark;
  };
  // All 2 x 3 x 2 = 12 combinations. An answer in `asked` decides alone, even on a terminal;
  // without one the mark is written only if the platform's default is on and the output is no
  // terminal.
  const Case cases[] = {
      // Windows: into a file or pipe for Excel, not onto the console.
      {true, {}, false, true},
      {true, {}, true, false},
      {true, true, false, true},
      {true, true, true, true},
      {true, false, false, false},
      {true, false, true, false},
      // Linux: scripts read it.
      {false, {}, false, false},
      {false, {}, true, false},
      {false, true, false, true},
      {false, true, true, true},
      {false, false, false, false},
      {false, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CsvByteOrderMark(c.platformDefault, c.asked, c.toTerminal), c.mark)
        << "default " << c.platformDefault << ", asked "
        << (c.asked ? (*c.asked ? "--bom" : "--no-bom") : "neither") << ", terminal "
        << c.toTerminal;
  }
}

// U+FEFF in UTF-8. It is three bytes long, which is why the tests cut marked text at 3.
constexpr std::string_view Mark = "\xEF\xBB\xBF";

// A row that is hard on CSV: `versionAfter` holds quotes and a comma and `reason` a comma, so both
// need quoting, while `imageFile` and `error` hold characters of several bytes.
UnitRecord Unit() {
  UnitRecord row;
  row.id = "0123456789abcdef0123456789abcdef";
  row.startedAt = "2026-12-17T22:16:58.123Z";
  row.endedAt = "2026-12-17T22:17:10.468Z";
  row.host = "bench-3";
  row.pid = 4242;
  row.port = "serial=FT4AB12";
  row.device = "/dev/ttyUSB0";
  row.usbSerial = "FT4AB12";
  row.imageFile = "/srv/ファームウェア/新型KAV60 v2.kav";
  row.imageSize = 65552;
  row.model = "KAV60";
  row.versionBefore = "KAV60 V1.00";
  row.versionAfter = "KAV60 \"V2\", beta";
  row.outcome = "failed";
  row.error = "ファームウェアの書き込みに失敗しました";
  row.reason = "the serial adapter was disconnected, at block 7";
  row.blocks = 7;
  // Independent of the two times above, which lie 12345 ms apart.
  row.durationMs = 6400;
  return row;
}

TEST(RecordsCommandTest, TheMarkGoesBeforeCsvAloneAndChangesNoByteAfterIt) {
  const std::vector<UnitRecord> rows = {Unit()};
  struct Case {
    RecordsForm form;
    bool summary;
    const char* start;
  };
  // The start of the text shows that the form and the summary flag took effect; without it a case
  // could pass on the output of another form.
  const Case cases[] = {
      {RecordsForm::Csv, false, "id,startedAt,"},
      {RecordsForm::Csv, true, "adapter,units,"},
      {RecordsForm::Json, false, "["},
      {RecordsForm::Json, true, "["},
      {RecordsForm::Table, false, "STARTED"},
      {RecordsForm::Table, true, "ADAPTER OR PORT"},
  };
  for (const Case& c : cases) {
    RecordsOptions options;
    options.form = c.form;
    options.summary = c.summary;
    // Both texts come from the same options and rows, so they can differ only by the last
    // argument.
    const std::string plain = RecordsText(options, rows, false);
    const std::string marked = RecordsText(options, rows, true);
    EXPECT_TRUE(plain.starts_with(c.start)) << plain;
    if (c.form == RecordsForm::Csv) {
      EXPECT_EQ(marked.substr(0, 3), Mark);
      EXPECT_EQ(marked.substr(3), plain);
    } else {
      // Asking for a mark has no effect on JSON or a table.
      EXPECT_EQ(marked, plain) << "no mark in " << c.start;
    }
  }
}

// The fields of CSV as a spreadsheet reads them: quoted fields with doubled quotes, CRLF
// after each line.
std::vector<std::vector<std::string>> ReadCsv(std::string_view text) {
  // One line with one empty field to begin with, so that `lines.back().back()` exists from the
  // first character on.
  std::vector<std::vector<std::string>> lines(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taken anew for each character: adding a field or a line may move the strings, and a
    // reference kept from before would dangle.
    std::string& field = lines.back().back();
    if (quoted) {
      // Between quotes a comma or a line end is part of the field, so neither is looked for here.
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        // Two quotes stand for one. `"KAV60 ""V2"", beta"` reads as KAV60 "V2", beta; the second
        // quote is skipped, or it would be taken for the closing one.
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      lines.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // CR and LF together end a line. Either of them alone, outside quotes, falls through to the
      // last branch and stays in the field, so output with bare LF line ends would read as a
      // single line and fail the counts.
      ++i;
      lines.emplace_back(1);
    } else {
      field += c;
    }
  }
  // The text ends with a line's end: no line after it.
  if (lines.back() == std::vector<std::string>(1)) lines.pop_back();
  // Empty text gives no lines, because the line made at the start has just been dropped. Text
  // whose last line has no CRLF keeps that line, unless it is one empty field.
  return lines;
}

TEST(RecordsCommandTest, MarkedCsvReadsBackAsTheRowsFields) {
  // Differs from the first row and has empty fields, so that swapped rows, or an empty field that
  // shifts its neighbours, would show.
  UnitRecord second = Unit();
  second.id = "fedcba9876543210fedcba9876543210";
  second.outcome = "success";
  second.error = "";
  second.reason = "";
  second.versionAfter = "KAV60 V2.00";
  const std::vector<UnitRecord> rows = {Unit(), second};
  RecordsOptions options;
  options.form = RecordsForm::Csv;
  const std::string csv = RecordsText(options, rows, true);
  ASSERT_TRUE(csv.starts_with(Mark));
  // The mark must come off first: ReadCsv knows nothing of it and would make it part of the first
  // column's name.
  const std::vector<std::vector<std::string>> read = ReadCsv(std::string_view(csv).substr(3));
  ASSERT_EQ(read.size(), rows.size() + 1);
  // The table of columns gives both the expected names and the expected order.
  const std::span<const records::Column> columns = records::Columns();
  // Every field of the record, then the start on the local clock.
  ASSERT_EQ(read[0].size(), columns.size() + 1);
  EXPECT_EQ(read[0].back(), "startedAtLocal");
  for (std::size_t c = 0; c < columns.size(); ++c) {
    EXPECT_EQ(read[0][c], columns[c].reportName);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      ASSERT_EQ(read[r + 1].size(), columns.size() + 1) << "row " << r;
      // A column points to a member of the record: to a string through `text`, or, when that is
      // null, to a number through `number`, which is compared in decimal.
      const std::string field =
          columns[c].text ? rows[r].*columns[c].text : std::to_string(rows[r].*columns[c].number);
      EXPECT_EQ(read[r + 1][c], field) << "row " << r << ", " << columns[c].reportName;
    }
  }
  // Index 1 is `startedAt`, the column after `id`.
  EXPECT_EQ(read[1][1], "2026-12-17T22:16:58.123Z") << "the stored UTC, whatever the zone";
}

}  // namespace

namespace {

// A day of two benches: KAV-1 updated at once, KAV-2 failed then updated, KAV-3 failed on one
// bench and updated on the other, KAV-4 never; and a unit named by no serial.
std::vector<UnitRecord> ScriptedDay() {
  // In order of time, which decides what a unit's first attempt is. KAV-3 changes both bench and
  // adapter between its two attempts, so the yields show which of them gets the unit.
  const struct {
    const char* at;
    const char* unit;
    const char* host;
    const char* adapter;
    const char* outcome;
  } attempts[] = {
      {"08:00", "KAV-1", "bench1", "FTA", "success"}, {"08:10", "KAV-2", "bench1", "FTA", "failed"},
      {"08:20", "KAV-2", "bench1", "FTA", "success"}, {"08:30", "KAV-3", "bench1", "FTB", "failed"},
      {"08:40", "KAV-3", "bench2", "FTC", "success"}, {"09:00", "KAV-4", "bench2", "FTC", "failed"},
      {"09:10", "", "bench2", "FTC", "success"},
  };
  std::vector<UnitRecord> rows;
  for (const auto& attempt : attempts) {
    UnitRecord row;
    // The row's index, "0" to "6", so no two rows share an id.
    row.id = std::to_string(rows.size());
    row.startedAt = std::string("2026-12-17T") + attempt.at + ":00.000Z";
    row.unitSerial = attempt.unit;
    row.host = attempt.host;
    row.usbSerial = attempt.adapter;
    row.outcome = attempt.outcome;
    rows.push_back(row);
  }
  return rows;
}

TEST(RecordsCommandTest, TheSummaryShowsEachUnitOnceWithItsFirstPassAndFinalYield) {
  RecordsOptions options;
  options.summary = true;
  options.form = RecordsForm::Json;
  // The ordered kind of JSON keeps the keys as printed, so the dumps below check the order of the
  // fields too.
  const nlohmann::ordered_json summary =
      nlohmann::ordered_json::parse(RecordsText(options, ScriptedDay(), false));
  std::vector<std::string> yields;
  for (const auto& object : summary) {
    if (object.contains("yieldOf")) yields.push_back(object.dump());
  }
  // A unit counts where it was first tried. bench1 has KAV-1, KAV-2 and KAV-3: one passed at once,
  // 1/3, and all passed in the end, 1.0, although KAV-3 did so on bench2. That leaves KAV-4 alone
  // for bench2 and FTC, at 0.0. The success at 09:10 has no serial and enters no yield.
  const std::vector<std::string> expected = {
      R"({"yieldOf":"bench","name":"bench1","units":3,"firstPassYield":0.3333333333333333,"finalYield":1.0})",
      R"({"yieldOf":"bench","name":"bench2","units":1,"firstPassYield":0.0,"finalYield":0.0})",
      R"({"yieldOf":"adapter","name":"serial=FTA","units":2,"firstPassYield":0.5,"finalYield":1.0})",
      R"({"yieldOf":"adapter","name":"serial=FTB","units":1,"firstPassYield":0.0,"finalYield":1.0})",
      R"({"yieldOf":"adapter","name":"serial=FTC","units":1,"firstPassYield":0.0,"finalYield":0.0})",
  };
  EXPECT_EQ(yields, expected);
  // The adapters' figures are the rows', as without serials.
  EXPECT_EQ(summary[0]["units"], 3);

  options.form = RecordsForm::Table;
  const std::string table = RecordsText(options, ScriptedDay(), false);
  // The spacing is part of what is checked. The table rounds to one decimal, 1/3 to 33.3 %, where
  // the JSON keeps the full fraction.
  EXPECT_NE(table.find("BENCH, ADAPTER OR JOB  UNITS  FIRST PASS  FINAL\n"
                       "bench bench1           3      33.3 %      100.0 %\n"
                       "bench bench2           1      0.0 %       0.0 %\n"
                       "serial=FTA             2      50.0 %      100.0 %\n"),
            std::string::npos)
      << table;
}

// The CSV holds what the JSON array does: a row per object, each field under its name, the
// adapters' first; a row leaves the fields of the other kind empty.
TEST(RecordsCommandTest, TheSummarysCsvHasTheYieldsUnderTheJsonsNames) {
  RecordsOptions options;
  options.summary = true;
  options.form = RecordsForm::Json;
  const nlohmann::ordered_json json =
      nlohmann::ordered_json::parse(RecordsText(options, ScriptedDay(), false));
  options.form = RecordsForm::Csv;
  const std::vector<std::vector<std::string>> csv =
      ReadCsv(RecordsText(options, ScriptedDay(), false));
  // The header, then one line for each object of the array.
  ASSERT_EQ(csv.size(), json.size() + 1);
  // `units` serves both kinds of row; the other fields of a yield come after those of an adapter.
  const std::vector<std::string> header = {"adapter",        "units",      "succeeded",
                                           "failed",         "cancelled",  "interrupted",
                                           "blocks",         "missedAcks", "retriesPer1000Blocks",
                                           "flagged",        "yieldOf",    "name",
                                           "firstPassYield", "finalYield", "jobSha256"};
  EXPECT_EQ(csv[0], header);
  for (std::size_t i = 0; i < json.size(); ++i) {
    ASSERT_EQ(csv[i + 1].size(), header.size()) << i;
    for (std::size_t column = 0; column < header.size(); ++column) {
      const auto field = json[i].find(header[column]);
      // A field that the object lacks must be an empty cell. Strings are compared without their
      // JSON quotes, and other values as the JSON writes them, so 1.0 stays "1.0".
      const std::string expected = field == json[i].end() ? ""
                                   : field->is_string()   ? field->get<std::string>()
                                                          : field->dump();
      EXPECT_EQ(csv[i + 1][column], expected) << header[column] << " of " << json[i].dump();
    }
  }
  // A yield is a fraction as the JSON has it, not rounded.
  EXPECT_EQ(csv.back(), (std::vector<std::string>{"", "1", "", "", "", "", "", "", "", "",
                                                  "adapter", "serial=FTC", "0.0", "0.0", ""}));
  // The five yields come last, so the fifth line from the end is bench1's, and column 12 is
  // `firstPassYield`: 1 of 3 units.
  EXPECT_EQ(csv[csv.size() - 5][12], "0.3333333333333333");
}

TEST(RecordsCommandTest, ASummaryOfUnitsWithoutSerialsIsAsItWas) {
  std::vector<UnitRecord> rows = ScriptedDay();
  for (UnitRecord& row : rows) row.unitSerial.clear();
  RecordsOptions options;
  options.summary = true;
  for (const RecordsForm form : {RecordsForm::Json, RecordsForm::Table, RecordsForm::Csv}) {
    options.form = form;
    const std::string text = RecordsText(options, rows, false);
    // Without a serial no attempt can be tied to a unit, so the adapters' summary is the whole
    // text in each form.
    EXPECT_EQ(text, SummaryInForm(form, SummarizeByAdapter(rows)));
    // Leaves out the first letter to find both "yieldOf" and "firstPassYield".
    EXPECT_EQ(text.find("ield"), std::string::npos) << text;
  }
}

}  // namespace
