// The rule that every test program keeps, held by this one.
#include <gtest/gtest.h>

#include "platform/host/ChildProcess.h"

TEST(GoneReadersTest, AWriteToAChildThatHasEndedFailsAndTheTestsGoOn) {
  host::ChildProcess child;
  // This program, running no tests: it ends without reading its input.
  ASSERT_TRUE(child.Start(host::CurrentProgramPath(), {"--gtest_filter=-*"}));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(child.WriteInput(std::string(1 << 16, 'x')));
}
