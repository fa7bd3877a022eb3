#include "services/station/RedrawThrottle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A window at most ten times a second, a terminal five times, however often the runs report.
TEST(RedrawThrottleTest, DrawsNoMoreOftenThanItsFaceMay) {
  struct Step {
    int atMs;
    bool drawn;
  };
  const struct {
    const char* face;
    RedrawThrottle throttle;
    std::vector<Step> steps;
  } cases[] = {
      {"window",
       RedrawThrottle::ForWindow(),
       {{0, true}, {50, false}, {99, false}, {100, true}, {150, false}, {205, true}}},
      {"terminal",
       RedrawThrottle::ForTerminal(),
       {{0, true}, {100, false}, {199, false}, {200, true}, {399, false}, {450, true}}},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.face);
    for (const Step& step : c.steps) {
      EXPECT_EQ(
          c.throttle.Take(RedrawThrottle::Clock::time_point(std::chrono::milliseconds(step.atMs))),
          step.drawn)
          << step.atMs << " ms";
    }
  }
}

}  // namespace
