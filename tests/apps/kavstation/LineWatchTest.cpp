// When a tile takes its port's line for silent: its progress unmoved for three times the pace
// a percent has taken so far, and never sooner than three seconds.
#include "apps/kavstation/LineWatch.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct Step {
  std::chrono::milliseconds at;
  int percent;
  double secondsLeft;
  bool silent;
};

TEST(LineWatchTest, ALineIsSilentOnceItsProgressStopsForLongerThanItsPace) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"a fast line: three seconds",
       {{0ms, 31, 0.2, false}, {2999ms, 31, 0.2, false}, {3000ms, 31, 0.2, true}}},
      {"progress again: silent no more, and the wait starts again",
       {{0ms, 31, 0.2, false},
        {3000ms, 31, 0.2, true},
        {3100ms, 32, 0.2, false},
        {6099ms, 32, 0.2, false},
        {6100ms, 32, 0.2, true}}},
      // 69 percent left in 138 s: 2 s a percent, 6 s of waiting.
      {"a slow line: three times its pace",
       {{0ms, 31, 138, false}, {5999ms, 31, 138, false}, {6000ms, 31, 138, true}}},
      {"no time left known: three seconds",
       {{0ms, 0, -1, false}, {2999ms, 0, -1, false}, {3000ms, 0, -1, true}}},
      {"not programming: never", {{0ms, -1, -1, false}, {60000ms, -1, -1, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LineWatch watch;
    for (const Step& step : c.steps) {
      EXPECT_EQ(watch.Silent(step.percent, step.secondsLeft, LineWatch::Clock::time_point(step.at)),
                step.silent)
          << step.at.count() << " ms";
    }
  }
}

}  // namespace
