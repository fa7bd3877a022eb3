#pragma once

#include <chrono>

// Whether a port's line has stopped answering while its blocks are written: its progress has
// not moved for longer than its own pace allows (three times the time a percent has taken so
// far), and never sooner than three seconds, so that a slow line or a large image is not
// taken for a silent one. A tile then says the unit is being retried instead of a time left
// that no longer goes down.
class LineWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration LeastWait = std::chrono::seconds(3);
  static constexpr int PacesWaited = 3;

  // The port's progress at `now`: its percent (below 0 while not programming) and the
  // seconds it has left at its pace (below 0 when not known). True when the line is silent.
  bool Silent(int percent, double secondsLeft, Clock::time_point now);

 private:
  int percent_ = -1;
  Clock::time_point since_;
  Clock::duration wait_ = LeastWait;
};
