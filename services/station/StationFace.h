#pragma once

#include <cstddef>
#include <string>

#include "services/runs/RunEvents.h"
#include "services/station/StationBoard.h"

// What shows a station's ports to the operator: a terminal, a window. The station calls it
// on the thread that supervises. The board's lines are safe to show already; notes and
// notices are shown through ShownText by the face.
class StationFace {
 public:
  virtual ~StationFace() = default;
  // An event of port `port`'s run, with its plain line from the board (empty when it shows
  // nothing new).
  virtual void Event(std::size_t port, const RunEvent& event, const std::string& plain) = 0;
  // The station failed a port: the board's line that says why.
  virtual void Failure(const std::string& line) = 0;
  // A message port `port`'s run wrote on its error output, as it came.
  virtual void Note(std::size_t port, const std::string& text) = 0;
  // A message of the station's own, which may quote outside text as it came.
  virtual void Notice(const std::string& text) = 0;
  // The operator asked every run to stop, for the `requests`th time: the first cancels, a
  // second stops at once.
  virtual void StopRequested(int requests) = 0;
  // Whether the face shows time going by (rates, time left) and wants Redraw often.
  virtual bool Live() const = 0;
  virtual void Redraw() = 0;
  // Every run has ended.
  virtual void Summary() = 0;
};
