#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "ports/PortLookup.h"
#include "records/RecordStore.h"
#include "runs/RunEvents.h"

// The fields that every unit of this process shares: the bench (host, process, kavflash's
// version) and the image that the update state holds, loaded from `imageFile`.
UnitRecord SharedFields(const std::string& imageFile);

// A time as the records keep it: UTC to the millisecond, "2026-12-17T22:16:58.123Z".
std::string UtcText(std::chrono::system_clock::time_point time);

// Keeps a record of every unit from the events of the runs: a row when a unit starts,
// completed when its result comes, so that a unit whose program is killed stays in the
// record as in progress, and later as interrupted. A row that cannot be written is told
// through `warn` and does not stop the bench.
class UnitRecorder final : public RunFollower {
 public:
  using Clock = std::chrono::system_clock;

  // `shared`: the fields every unit's row starts with.
  UnitRecorder(RecordStore& store, UnitRecord shared, PresentPorts present,
               std::function<void(const std::string&)> warn,
               std::function<Clock::time_point()> now = Clock::now);

  // An event of the run on the port named `port` (as --port named it).
  void Take(const std::string& port, const RunEvent& event) override;
  // The run on `port` has ended. A unit it left without a result is recorded as
  // interrupted, for `why`.
  void RunEnded(const std::string& port, const std::string& why) override;

 private:
  struct OpenUnit {
    UnitRecord record;
    Clock::time_point start;
  };
  void Begin(const std::string& port, const std::string& device);
  void Complete(OpenUnit& unit, const ResultEvent& result);
  void Write(const UnitRecord& record);

  RecordStore& store_;
  UnitRecord shared_;
  PresentPorts present_;
  std::function<void(const std::string&)> warn_;
  std::function<Clock::time_point()> now_;
  std::map<std::string, OpenUnit> open_;
  std::string lastProblem_;
};
