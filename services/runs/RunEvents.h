#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/protocol/BootCommand.h"
#include "core/worker/Completion.h"
#include "services/result/Result.h"
#include "services/runs/UnitTally.h"

// The events of a kavflash run as one JSON object per line: what --json prints, and what a
// station's run tells the station. Built and read only here.

// A unit's run begins, on `device`: the port as opened, which for an adapter named by its
// serial number or location is whatever device it is now; `unitSerial`, the serial on the
// unit's label, when one was given.
struct StartEvent {
  std::string device;
  std::string unitSerial = {};
  bool operator==(const StartEvent&) const = default;
};

// A status line; `model` once the device has named it; `meaning` what a bare text such as
// "1" stands for (StatusMeaning), empty when the text says it itself; `versionBefore` the
// version line the application firmware reported, once it has.
struct StatusEvent {
  std::string text;
  std::string model;
  std::string meaning;
  std::string versionBefore = {};
  // The line as a person reads it: "1 (block not acknowledged)".
  std::string Line() const;
  bool operator==(const StatusEvent&) const = default;
};

// Programming has reached `percent` (0 to 100).
struct ProgressEvent {
  std::int32_t percent = 0;
  bool operator==(const ProgressEvent&) const = default;
};

// What a bench fixture between units is waiting for (--continuous): `state` names it
// ("waiting", "removal", "problem"), `text` says it to the operator.
struct UnitEvent {
  std::string state;
  std::string text;
  bool operator==(const UnitEvent&) const = default;
};

// What the protocol's retries absorbed in one run.
struct LineTrouble {
  std::uint64_t probeTries = 0;
  std::uint64_t blocksResent = 0;
  // Acknowledgements that did not come or were wrong, per bootloader command kind.
  std::array<std::uint64_t, BootCommandKinds> missedAcks{};
  std::uint64_t MissedAcks() const;
  bool operator==(const LineTrouble&) const = default;
};

// How one unit's run ended.
struct ResultEvent {
  UpdateOutcome outcome = UpdateOutcome::Success;
  std::string error;
  // Why the run failed beyond its error text (the port, a job's version after), in a few
  // English words; empty otherwise.
  std::string reason;
  // The version line the application firmware reported before the update; empty when the
  // device was found in its bootloader.
  std::string versionBefore;
  // The version line the device reported after its update; empty unless it succeeded.
  std::string version;
  std::string model;
  std::uint64_t blocks = 0;
  LineTrouble lineTrouble;
  bool operator==(const ResultEvent&) const = default;
};

// The closing count of a session of several units on one port.
using SummaryEvent = UnitTally;

// One port's part of a station's closing summary.
struct PortSummary {
  std::string port;
  UnitTally units;
  double meanSeconds = 0;
  std::uint64_t blocks = 0;
  std::uint64_t missedAcks = 0;
  double missedAcksPer1000Blocks = 0;
  bool lineTrouble = false;
  bool operator==(const PortSummary&) const = default;
};

// A station's closing summary, every port's and the exit code.
struct StationSummaryEvent {
  std::vector<PortSummary> ports;
  int exitCode = 0;
  bool operator==(const StationSummaryEvent&) const = default;
};

using RunEvent = std::variant<StartEvent, StatusEvent, ProgressEvent, UnitEvent, ResultEvent,
                              SummaryEvent, StationSummaryEvent>;

// The event as one JSON line, line feed included; with a port name, "port" comes first.
std::string EventLine(const RunEvent& event, const std::string& port = {});

// The event a line holds (its line feed, if any, left off). Refused, saying what was wrong,
// for a line that is not JSON, an event of no known kind, or a field that is missing, of the
// wrong type or out of range. Never throws.
Result<RunEvent> ReadEventLine(std::string_view line);

// When something happened: the wall clock, for the time a person reads; the monotonic
// clock, for how long something took, which setting the clock meanwhile does not change.
struct EventTime {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point steady;
  static EventTime Now() {
    return {std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
  }
};

// Follows the units of named ports through their runs' events: what records every unit.
class RunFollower {
 public:
  virtual ~RunFollower() = default;
  // An event of the run on the port named `port` (as --port named it), which happened `at`.
  virtual void Take(const std::string& port, const RunEvent& event, EventTime at) = 0;
  // The run on `port` has ended `at`; a unit it left without a result ended for `why`.
  virtual void RunEnded(const std::string& port, const std::string& why, EventTime at) = 0;
};
