#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/image/CheckedImage.h"
#include "services/ports/PortLookup.h"
#include "services/runs/RunEvents.h"
#include "services/store/UnitRecord.h"

// The fields that every unit of this process with `image` shares: the bench (host,
// process, kavflash's version) and the image.
UnitRecord SharedFields(const CheckedImage& image);

// A time as the records keep it: UTC to the millisecond, "2026-12-17T22:16:58.123Z".
std::string UtcText(std::chrono::system_clock::time_point time);

// Makes a row for every unit from the events of the runs: in progress when a unit starts
// (and again when the device has named its model or version), complete when its result comes, so
// that a unit whose program is killed stays in the record. Times come from the events: the wall
// clock once, when the unit starts; the monotonic clock for how long it took, from which
// its end is reckoned. Rows go to `write` as they are made; writing them is its business.
class UnitRecorder final : public RunFollower {
 public:
  using Write = std::function<void(const UnitRecord&)>;

  // `shared`: the fields every unit's row starts with.
  UnitRecorder(Write write, UnitRecord shared, PresentPorts present);

  // What the units that start from now on share instead: the image of the wizard's next unit.
  void Share(UnitRecord shared);

  void Take(const std::string& port, const RunEvent& event, EventTime at) override;
  // A unit the run on `port` left without a result is recorded as interrupted, for `why`.
  void RunEnded(const std::string& port, const std::string& why, EventTime at) override;
  // The rows of the units in progress, with their duration until `now`: what renews their
  // leases. From any thread.
  std::vector<UnitRecord> OpenRows(EventTime now);

 private:
  struct OpenUnit {
    UnitRecord record;
    EventTime start;
  };
  void Begin(const std::string& port, const StartEvent& start, EventTime at);
  void End(const std::string& port, EventTime at);
  static void Stamp(OpenUnit& unit, EventTime at, bool ended);

  Write write_;
  UnitRecord shared_;
  PresentPorts present_;
  std::mutex mutex_;
  std::map<std::string, OpenUnit> open_;
};
