// The exit codes that scripts read.

#include "services/runs/ExitCodes.h"

#include <gtest/gtest.h>

namespace {

// The numbers are written out rather than derived, so a renumbered code fails here before it
// misleads a script that tests for it.
TEST(ExitCodesTest, EachCodeIsTheOneScriptsExpect) {
  const struct {
    ExitCode code;
    int number;
  } cases[] = {
      {ExitSuccess, 0}, {ExitFailed, 1},     {ExitCancelled, 2},   {ExitImageRefused, 3},
      {ExitRecords, 4}, {ExitJobRefused, 5}, {ExitUnitRefused, 6}, {ExitUsage, 64},
  };
  for (const auto& c : cases) EXPECT_EQ(static_cast<int>(c.code), c.number) << c.number;
}

}  // namespace
