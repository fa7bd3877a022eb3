#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/FlashCommand.h"
#include "cli/OutputQueue.h"
#include "cli/UnitRecorder.h"

// `kavflash flash` with several ports: the image is checked once, then each port's update
// runs as a child of this program (`flash --station-child`), all at once; this process
// shows every port's progress, passes stop requests on to every run and ends with a
// summary per port. Returns the exit code: 1 when any unit failed, 2 when one was
// cancelled and none failed or when no unit was updated, 0 when every unit succeeded.
int RunStation(const FlashOptions& options);

// The station at work over the ports' runs, each a child process that prints one event
// per line and takes "cancel" lines on its input. A run that cannot start, or that prints
// a line that is not an event, fails its port alone; the others go on.
class Station {
 public:
  // How the station shows its ports: a table redrawn in place on a terminal, lines naming
  // their port into a file or pipe, or the runs' events with their port as JSON.
  enum class View { Table, Lines, Json };

  Station(const std::vector<std::string>& ports, std::uint32_t imageLength, View view,
          TOutputQueue& out);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Keeps a record of every port's units from the runs' events: one writer for the station.
  void RecordInto(UnitRecorder& recorder);
  // A message of the station's own (outside text is made safe here), shown where the
  // station shows its notices. On the thread that supervises.
  void Notice(const std::string& text);
  // Starts port `index`'s run.
  void Start(std::size_t index, const std::string& program,
             const std::vector<std::string>& arguments);
  // An operator's request to stop (Ctrl-C), from any thread: the first cancels every
  // run, a second stops every run at once.
  void RequestStop();
  // Follows every run until all have ended, then shows the summary; returns the exit code.
  int Supervise();

 private:
  struct State;
  std::unique_ptr<State> state_;
};
