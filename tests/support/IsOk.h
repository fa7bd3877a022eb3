#pragma once

#include <gtest/gtest.h>

#include "services/result/Result.h"

// ASSERT_TRUE(IsOk(result)) fails saying why the result was refused.
template <class T, class Why>
testing::AssertionResult IsOk(const Result<T, Why>& result) {
  if (result) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "refused: " << result.Reason();
}
