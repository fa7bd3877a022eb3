#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "services/runs/RunEvents.h"
#include "services/station/ScanOutlet.h"
#include "services/station/StationBoard.h"
#include "services/station/StationFace.h"

// A station at work: each port's update runs as a child process that prints one event per
// line and takes "cancel", "unit SERIAL" and "withdraw" lines on its input, all at once. The
// station keeps `board` up to date from the runs' events, shows it through `face`, passes stop
// requests on to every run and ends with a summary. A run that cannot start, or that prints a line
// that is not an event, fails its port alone; the others go on. No terminal here: the face shows
// it.
class Station final : public ScanOutlet {
 public:
  Station(StationBoard& board, StationFace& face);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Follows every port's units through the runs' events (what records them): one follower
  // for the station, on the thread that supervises.
  void Follow(RunFollower& follower);
  // A message of the station's own, shown where the face shows its notices. From any
  // thread.
  void Notice(const std::string& text) override;
  // Starts port `index`'s run.
  void Start(std::size_t index, const std::string& program,
             const std::vector<std::string>& arguments);
  // An operator's request to stop, from any thread: the first cancels every run, a second
  // stops every run at once.
  void RequestStop();
  // An operator's request to stop port `index`'s run alone, from any thread: it cancels
  // the unit being written, or ends a fixture waiting for one.
  void RequestStop(std::size_t index) override;
  // The serial of the next unit for port `index`'s run (kavflash --ask-unit reads it as the
  // line "unit SERIAL"), from any thread; a run that has ended takes none.
  void GiveUnit(std::size_t index, const std::string& serial) override;
  // Takes back the serial given last to port `index`'s run (the line "withdraw"), which the
  // run grants unless that unit's writing has begun; from any thread.
  void Withdraw(std::size_t index) override;
  // Follows every run until all have ended, then shows the summary; returns the exit code:
  // 1 when any unit failed, 2 when one was cancelled and none failed or when no unit was
  // updated, 0 when every unit succeeded.
  int Supervise();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
