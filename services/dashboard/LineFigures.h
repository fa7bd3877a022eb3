#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "services/recording/RecordTimes.h"
#include "services/recording/RecordsReport.h"
#include "services/runs/UnitTally.h"
#include "services/store/RecordStore.h"
#include "services/store/UnitRecord.h"

// What the line's page shows of a set of rows: the units per bench, adapter and image, the
// failures by cause, the units of each hour, and which ports are busy or need someone.

// The units of one bench (its host) or one image (its file name).
struct TallyOf {
  std::string name;
  UnitTally units;
};

// The share of the units that ended (not in progress) which succeeded, 0 to 1; 0 without any.
// Every rate on the page is this one, so a yield of another kind has one place to go.
double UpdatedRate(const UnitTally& units);

// One cause of failure: the error text and the reason, and how many units it failed.
struct FailureCause {
  std::string error;
  std::string reason;
  int units = 0;
};

// The units that started in one hour, by the clock of the rows' offset.
struct HourCount {
  // "2026-12-18 07:00".
  std::string hour;
  UnitTally units;
};

struct RangeFigures {
  UnitTally all;
  std::vector<TallyOf> benches;
  std::vector<TallyOf> images;
  // As `records --summary` makes them, line trouble flagged alike.
  std::vector<AdapterSummary> adapters;
  // Most units first.
  std::vector<FailureCause> failures;
  // Oldest first, every hour from the first row's to the last's, empty ones too.
  std::vector<HourCount> hours;
  // As `records --summary` has them, per bench, then per adapter, then per job.
  std::vector<YieldSummary> yields;
  // The distinct serials among the rows: each unit's first attempt is at one bench.
  std::int64_t serials = 0;
};

// The figures of the rows that `tallies` and `quarters` sum, their hours on a clock `offset`
// ahead of UTC, with their units' `yields` as SummarizeYields makes them of the store's
// SummarizeUnits.
RangeFigures FiguresOf(const std::vector<RecordTally>& tallies,
                       const std::vector<QuarterTally>& quarters, std::vector<YieldSummary> yields,
                       std::chrono::seconds offset);

// A bench's port and the last unit it holds: in progress, or over.
struct PortNow {
  std::string host;
  std::string port;
  UnitRecord last;
};

struct LineNow {
  // Ports whose last unit is in progress, by bench and port.
  std::vector<PortNow> busy;
  // Ports whose last unit failed or was interrupted.
  std::vector<PortNow> needSomeone;
};

// How long before `nowAt` the port's last unit started, never below 0.
long long SecondsSoFar(const PortNow& port, RecordInstant nowAt);

// What each port's last row of `rows` (oldest first) tells.
LineNow NowOf(const std::vector<UnitRecord>& rows);
