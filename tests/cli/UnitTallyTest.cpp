// The exit code and closing line of a session of several units.

#include "cli/UnitTally.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/ExitCodes.h"

namespace {

using enum UpdateOutcome;

// Feeds lists of unit outcomes to a UnitTally and checks the exit code and summary line it ends
// with. Count is called once per unit, and both results are read after the last one. A failure
// outranks a cancellation, which outranks success.
struct Case {
  const char* what;
  std::vector<UpdateOutcome> units;
  int exitCode;
  const char* summary;
};

// Failed and cancelled appear in both orders, because the exit code must depend on the counts and
// not on the last unit. The summary says "unit" for one and "units" for more.
const Case Cases[] = {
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
};

TEST(UnitTallyTest, EveryUnitCountsTowardsTheExitCode) {
  for (const Case& c : Cases) {
    UnitTally tally;
    for (const UpdateOutcome outcome : c.units) tally.Count(outcome);
    EXPECT_EQ(tally.ExitCode(), c.exitCode) << c.what;
    EXPECT_EQ(tally.Summary(), c.summary) << c.what;
  }
}

}  // namespace
