/*
 * Judges silence by remembering when the percent last changed and fixing, at that moment, how long
 * the next change may take.
 */
#include "apps/kavstation/LineWatch.h"

#include <algorithm>

bool LineWatch::Silent(int percent, double secondsLeft, Clock::time_point now) {
  if (percent != percent_) {
    percent_ = percent;
    since_ = now;
    // At 40 percent with 120 seconds left a percent takes 2 seconds, so the wait is 6; at 100 the
    // division by zero is avoided.
    const double perPercent = percent < 100 && secondsLeft >= 0 ? secondsLeft / (100 - percent) : 0;
    const auto pace = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(perPercent * PacesWaited));
    wait_ = std::max(LeastWait, pace);
  }
  return percent_ >= 0 && now - since_ >= wait_;
}
