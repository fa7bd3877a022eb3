// Where a Linux bench keeps its trust, and the folder a test or a bench without root names.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "services/job/BenchTrust.h"

namespace {

TEST(BenchTrustTest, TheEnvironmentNamesAnotherFolder) {
  ASSERT_EQ(::setenv("KAVFLASH_CONFIG_DIR", "/srv/bench-trust", 1), 0);
  EXPECT_EQ(BenchTrustFolder(), "/srv/bench-trust");
  ASSERT_EQ(::setenv("KAVFLASH_CONFIG_DIR", "", 1), 0);
  EXPECT_EQ(BenchTrustFolder(), "/etc/kavflash");
  ASSERT_EQ(::unsetenv("KAVFLASH_CONFIG_DIR"), 0);
  EXPECT_EQ(BenchTrustFolder(), "/etc/kavflash");
}

}  // namespace
