// The line-trouble rule at its edges: the floor of missed acknowledgements per 1000 blocks,
// and how far above the other ports' median a port must be.

#include "services/runs/LineTrouble.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LineTroubleTest, MissedAcksCountPer1000BlocksAndAgainstOneBlockAtLeast) {
  EXPECT_DOUBLE_EQ(MissedAcksPer1000Blocks(5, 1000), 5);
  EXPECT_DOUBLE_EQ(MissedAcksPer1000Blocks(3, 64), 46.875);
  EXPECT_DOUBLE_EQ(MissedAcksPer1000Blocks(3, 0), 3000) << "no block through: the most trouble";
  EXPECT_DOUBLE_EQ(MissedAcksPer1000Blocks(0, 0), 0);
}

TEST(LineTroubleTest, AtTheFloorAndThreeTimesTheOthersMedian) {
  const struct {
    const char* what;
    double rate;
    std::vector<double> others;
    bool trouble;
  } cases[] = {
      {"alone at the floor", 10, {}, true},
      {"alone just below it", 9.99, {}, false},
      {"three times the other", 30, {10}, true},
      {"just below three times", 29.99, {10}, false},
      {"above the others but below the floor", 9, {1, 2}, false},
      {"the median, not the mean", 30, {1, 10, 100}, true},
      {"just below three times the median", 29.99, {1, 10, 100}, false},
      {"of two others the upper", 30, {1, 10}, true},
      {"just below three times the upper", 29.99, {1, 10}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLineTrouble(c.rate, c.others), c.trouble) << c.what;
}

}  // namespace
