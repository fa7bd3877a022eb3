#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "services/runs/RunEvents.h"
#include "services/runs/UnitTally.h"

// What a station (several ports updated at once, one child run per port) knows of each
// port, built from the events of the ports' runs, and what it shows of them.
class StationBoard {
 public:
  using Clock = std::chrono::steady_clock;

  struct Port {
    std::string name;
    std::string model;
    std::string stage;
    // The stage is a scan the run refused, kept while the run asks for the next.
    bool scanRefused = false;
    // The last outcome, as a short text for the table.
    std::string outcome;
    std::int32_t percent = -1;
    double bytesPerSecond = 0;
    double secondsLeft = -1;
    UnitTally units;
    double unitSeconds = 0;
    std::uint64_t blocks = 0;
    // Acknowledgements that did not come or were wrong, every command kind together.
    std::uint64_t missedAcks = 0;
    bool ended = false;
    // Failed by the station itself (its run could not start, or sent what is not an
    // event): what the run says afterwards no longer counts.
    bool failedByStation = false;
    // Set while a unit's run is going on.
    bool inUnit = false;
    Clock::time_point unitStart;
    Clock::time_point programmingStart;
  };

  StationBoard(const std::vector<std::string>& ports, std::uint32_t imageLength);

  // Takes one event of port `index`'s run, as it arrived at `now`. Returns the event as a
  // plain line naming its port, ready for a terminal, or an empty line when it shows
  // nothing new.
  std::string Take(std::size_t index, const RunEvent& event, Clock::time_point now);
  // Port `index`'s run has ended with `exitCode`; a run that ended without telling its
  // outcome counts as failed with `why`.
  void End(std::size_t index, int exitCode, const std::string& why);
  // Port `index` failed for `why`, whatever its run says from now on. Returns the port's
  // line that says so.
  std::string Fail(std::size_t index, const std::string& why);

  const std::vector<Port>& Ports() const { return ports_; }
  bool AllEnded() const;
  // Every port's units together: 1 when any failed, 2 when one was cancelled and none
  // failed or when none was updated, 0 when every unit succeeded.
  int ExitCode() const;
  // Acknowledgements missed per 1000 blocks; and whether that is line trouble among the other
  // ports that got blocks through (IsLineTrouble).
  double MissedAcksPer1000Blocks(std::size_t index) const;
  bool IsLineTrouble(std::size_t index) const;

  // The last event of the run, for --json: the summary of every port.
  StationSummaryEvent Summary() const;
  // The live table for a terminal, one line per port under a heading, each cut to
  // `width` columns.
  std::vector<std::string> Table(std::size_t width) const;
  // The closing lines of plain and terminal output.
  std::vector<std::string> SummaryLines() const;

 private:
  std::vector<Port> ports_;
  std::uint32_t imageLength_;
};
