// The names of a run's outcomes, as JSON lines and rows carry them.

#include "services/runs/OutcomeNames.h"

#include <gtest/gtest.h>

namespace {

using enum UpdateOutcome;

// The lookup back is exact: a capital letter, an empty text or a name that belongs only to rows
// gives nullopt, not a default outcome.
TEST(OutcomeNameTest, EachOutcomeHasOneNameAndBack) {
  for (const UpdateOutcome outcome : {Success, Failed, Cancelled}) {
    EXPECT_EQ(OutcomeNamed(OutcomeName(outcome)), outcome);
  }
  EXPECT_EQ(OutcomeName(Success), "success");
  EXPECT_EQ(OutcomeName(Failed), "failed");
  EXPECT_EQ(OutcomeName(Cancelled), "cancelled");
  EXPECT_EQ(OutcomeNamed("Success"), std::nullopt);
  EXPECT_EQ(OutcomeNamed(""), std::nullopt);
  EXPECT_EQ(OutcomeNamed("interrupted"), std::nullopt) << "a row's outcome, never a run's";
  EXPECT_EQ(OutcomeNamed("in progress"), std::nullopt);
  EXPECT_EQ(OutcomeList(), "success, failed, cancelled");
}

// Rows have outcomes of their own besides these three; the shared ones must be spelled alike, or a
// row and its run's event would disagree.
TEST(OutcomeNameTest, EachRunOutcomeIsTheRowOutcomeOfItsName) {
  for (const UpdateOutcome outcome : {Success, Failed, Cancelled}) {
    EXPECT_EQ(UnitOutcomeName(UnitOutcomeOf(outcome)), OutcomeName(outcome));
  }
}

}  // namespace
