// How many units of a session or station ended each way, and the exit code that follows.

#include "services/runs/UnitTally.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/runs/ExitCodes.h"

namespace {

using enum UpdateOutcome;

// The units are listed in the order they ended, so that a case can show whether order matters.
struct TallyCase {
  const char* what;
  std::vector<UpdateOutcome> units;
  int exitCode;
  const char* summary;
};

// Failure outranks cancel, and cancel outranks success, whatever the order. So one cancel between
// two successes gives ExitCancelled, while a cancel followed by a failure gives ExitFailed.
const TallyCase TallyCases[] = {
    {"one good unit", {Success}, ExitSuccess, "1 unit: 1 succeeded, 0 failed, 0 cancelled"},
    {"all good", {Success, Success}, ExitSuccess, "2 units: 2 succeeded, 0 failed, 0 cancelled"},
    {"a failed unit before a good one",
     {Failed, Success},
     ExitFailed,
     "2 units: 1 succeeded, 1 failed, 0 cancelled"},
    {"a failed unit outranks a later cancel",
     {Failed, Cancelled},
     ExitFailed,
     "2 units: 0 succeeded, 1 failed, 1 cancelled"},
    {"a cancel outranks a failure-free rest",
     {Success, Cancelled, Success},
     ExitCancelled,
     "3 units: 2 succeeded, 0 failed, 1 cancelled"},
    {"a cancel after a failure",
     {Cancelled, Failed},
     ExitFailed,
     "2 units: 0 succeeded, 1 failed, 1 cancelled"},
    // Stopped before any unit came: nothing was updated, which is no success.
    {"no unit at all", {}, ExitCancelled, "0 units: 0 succeeded, 0 failed, 0 cancelled"},
};

// The exit code and the summary are read from the same counts, so a unit counted in the wrong
// place shows in both or in the summary alone.
TEST(UnitTallyTest, EveryUnitCountsTowardsTheExitCode) {
  for (const TallyCase& c : TallyCases) {
    UnitTally tally;
    for (const UpdateOutcome outcome : c.units) tally.Count(outcome);
    EXPECT_EQ(tally.ExitCode(), c.exitCode) << c.what;
    EXPECT_EQ(tally.Summary(), c.summary) << c.what;
  }
}

// Adding an empty tally must not turn two successes into a cancel, though an empty tally by itself
// ends as one. The later {0, 1, 1} brings the total to 4 units and the code to failed.
TEST(UnitTallyTest, TalliesAddUp) {
  UnitTally station;
  station += UnitTally{2, 0, 0};
  station += UnitTally{};
  EXPECT_EQ(station.ExitCode(), ExitSuccess) << "an empty fixture beside updated ones";
  station += UnitTally{0, 1, 1};
  EXPECT_EQ(station.Units(), 4);
  EXPECT_EQ(station.ExitCode(), ExitFailed);
}

// Each outcome goes to its own count and all five make up Units(). With only interrupted and
// in-progress rows there is neither a success nor a failure, and the code is ExitCancelled.
TEST(UnitTallyTest, ARowsOwnOutcomesCountAsUnitsButNeverAsSuccess) {
  UnitTally tally;
  for (const UnitOutcome outcome : AllUnitOutcomes) tally.Count(outcome);
  EXPECT_EQ(tally, (UnitTally{1, 1, 1, 1, 1}));
  EXPECT_EQ(tally.Units(), 5);
  UnitTally leftOver;
  leftOver.Count(UnitOutcome::Interrupted);
  leftOver.Count(UnitOutcome::InProgress);
  EXPECT_EQ(leftOver.ExitCode(), ExitCancelled);
}

}  // namespace
