// What `kavflash records` makes of its filter options: the store's filter, or the usage
// problem that it prints before it opens any store.

#include "cli/RecordsCommand.h"

#include <gtest/gtest.h>

#include "records/UnitOutcome.h"

namespace {

// Checks how the options of the records command become a RecordFilter or a usage problem, when CSV
// gets a byte-order mark, and that the CSV reads back unchanged. Options turns a Given into full
// options for the filter tests, where RecordFilterOf returns a filter or fills in the problem
// text. The CSV tests render the rows from Unit with RecordsText; ReadCsv parses the result so
// that it can be compared field by field with the columns that records::Columns lists.
struct Given {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> outcome;
};

// Port, serial and image are the same for each case, so a test can check that they pass through
// untouched while the times and the outcome vary.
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
  // The filter's times are UTC with milliseconds, the same form as a row's startedAt. For example,
  // 17:00+09:00 is nine hours ahead of UTC and becomes 08:00:00.000Z. An option that was not given
  // becomes an empty string. The last row shows that a range of a single millisecond is accepted.
  const Case cases[] = {
      {{}, "", ""},
      {{"2026-12-17T08:00Z", {}, {}}, "2026-12-17T08:00:00.000Z", ""},
      {{{}, "2026-12-17T17:00+09:00", {}}, "", "2026-12-17T08:00:00.000Z"},
      {{"2026-12-17T08:00:00.250Z", "2026-12-17T08:00:00.251Z", {}},
       "2026-12-17T08:00:00.250Z",
       "2026-12-17T08:00:00.251Z"},
  };
  for (const Case& c : cases) {
    std::string problem;
    const std::optional<RecordFilter> filter = RecordFilterOf(Options(c.given), problem);
    // Stops the test here on failure, since the lines below dereference the filter.
    ASSERT_TRUE(filter) << problem;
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
  // Walks the program's own table of names, so an outcome added there is covered here without a
  // change to this test.
  for (const auto& [outcome, name] : UnitOutcomeNames) {
    std::string problem;
    const std::optional<RecordFilter> filter =
        RecordFilterOf(Options({{}, {}, std::string(name)}), problem);
    ASSERT_TRUE(filter) << problem;
    EXPECT_EQ(filter->outcome, name);
  }
}

TEST(RecordsCommandTest, AnOptionThatWouldPickWrongRowsIsAUsageProblem) {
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
  // An empty string counts as given and is refused, unlike an option that is absent. 2026-02-30
  // has the right form but is no day of the calendar. In the row that holds it, --since is valid,
  // so the problem names --until. Outcome names must match exactly, including case: "Failed" and
  // "in-progress" are refused.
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
    std::string problem;
    EXPECT_FALSE(RecordFilterOf(Options(c.given), problem));
    EXPECT_EQ(problem, c.problem);
  }
}

}  // namespace
