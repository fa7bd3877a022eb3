/*
 * Exercises a result that holds either a value or a refusal: small helpers return one or the other
 * by implicit conversion, and the tests read it back through the truth test, dereference, Reason,
 * WhyNot and Value.
 */
#include "services/result/Result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

Result<int> Half(int value) {
  if (value % 2 != 0) return Refused(std::to_string(value) + " is odd");
  return value / 2;
}

Result<> Even(int value) {
  if (value % 2 != 0) return Refused("odd");
  return {};
}

// Reason() hands back this struct's reason text, while WhyNot() gives the whole struct, so
// exitCode 3 is still there to read.
struct StartRefused {
  std::string reason;
  int exitCode = 0;
};

TEST(Result, AValueOrWhyNot) {
  const Result<int> half = Half(8);
  ASSERT_TRUE(half);
  EXPECT_EQ(*half, 4);
  EXPECT_EQ(half.Reason(), "");

  const Result<int> refused = Half(7);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Reason(), "7 is odd");
}

TEST(Result, WithoutAValue) {
  EXPECT_TRUE(Even(2));
  EXPECT_EQ(Even(3).Reason(), "odd");
}

TEST(Result, AnotherRefusalKeepsWhatItCarries) {
  const Result<std::string, StartRefused> refused = StartRefused{"no port", 3};
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.Reason(), "no port");
  EXPECT_EQ(refused.WhyNot().exitCode, 3);
}

TEST(Result, AValueThatOnlyMoves) {
  Result<std::unique_ptr<int>> owned = std::make_unique<int>(5);
  ASSERT_TRUE(owned);
  // The move is needed because a unique_ptr cannot be copied out of the result.
  const std::unique_ptr<int> taken = std::move(owned).Value();
  EXPECT_EQ(*taken, 5);
}

}  // namespace
