/*
 * Boils the store's summed rows down to the figures that the page shows. FiguresOf spreads each
 * tally over maps keyed by bench, image and cause of failure, then turns the maps into lists, so
 * names come out sorted; the quarter hours are gathered into local hours the same way. NowOf works
 * on single rows instead and keeps the last one per port, whose running time SecondsSoFar gives.
 * Nothing is kept between calls.
 */
#include "services/dashboard/LineFigures.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "services/recording/RecordTimes.h"
#include "services/store/UnitOutcome.h"

namespace {

// An outcome text that names no known outcome adds nothing, so such rows are missing from the
// totals as well.
void Count(UnitTally& units, const std::string& outcome, std::int64_t count) {
  if (const std::optional<UnitOutcome> named = UnitOutcomeNamed(outcome)) {
    units.Count(*named, static_cast<int>(count));
  }
}

std::vector<TallyOf> Tallies(const std::map<std::string, UnitTally>& byName) {
  std::vector<TallyOf> tallies;
  for (const auto& [name, units] : byName) {
    // Looking a name up in the map creates its entry even when Count then adds nothing; those
    // entries are dropped here.
    if (units.Units() != 0) tallies.push_back({name, units});
  }
  return tallies;
}

using Hour = std::chrono::sys_time<std::chrono::hours>;

// A quarter hour's text as the store gives it, on the clock `offset` ahead of UTC.
std::optional<Hour> HourOf(const std::string& quarter, std::chrono::seconds offset) {
  const std::optional<RecordInstant> started = ParseRecordTime(quarter + ":00.000Z");
  if (!started) return std::nullopt;
  // The offset goes in before rounding: at +05:30, 01:45 UTC is 07:15 and falls in the hour 07:00.
  // Rounding first would give 06:30.
  return std::chrono::floor<std::chrono::hours>(*started + offset);
}

}  // namespace

double UpdatedRate(const UnitTally& units) {
  // Units in progress leave the divisor: 12 units with 2 in progress and 8 succeeded give 8 / 10 =
  // 0.8.
  const int ended = units.Units() - units.inProgress;
  return ended == 0 ? 0 : static_cast<double>(units.succeeded) / ended;
}

RangeFigures FiguresOf(const std::vector<RecordTally>& tallies,
                       const std::vector<QuarterTally>& quarters, std::vector<YieldSummary> yields,
                       std::chrono::seconds offset) {
  RangeFigures figures;
  figures.yields = std::move(yields);
  for (const YieldSummary& yield : figures.yields) {
    // The list holds the units again per adapter and per job, so summing one kind alone keeps a
    // unit from counting more than once.
    if (yield.of == "bench") figures.serials += yield.units;
  }
  std::map<std::string, UnitTally> benches;
  std::map<std::string, UnitTally> images;
  std::map<std::pair<std::string, std::string>, std::int64_t> failures;
  for (const RecordTally& tally : tallies) {
    Count(figures.all, tally.outcome, tally.units);
    Count(benches[tally.host], tally.outcome, tally.units);
    Count(images[tally.imageFile], tally.outcome, tally.units);
    if (tally.outcome == UnitOutcomeName(UnitOutcome::Failed)) {
      failures[{tally.error, tally.reason}] += tally.units;
    }
  }
  figures.benches = Tallies(benches);
  figures.images = Tallies(images);
  figures.adapters = SummarizeGroups(GroupsOf(tallies));
  for (const auto& [cause, units] : failures) {
    if (units != 0)
      figures.failures.push_back({cause.first, cause.second, static_cast<int>(units)});
  }
  // Causes with equal counts keep the map's order by error and reason, so they do not swap places
  // between refreshes.
  std::stable_sort(figures.failures.begin(), figures.failures.end(),
                   [](const FailureCause& a, const FailureCause& b) { return a.units > b.units; });
  std::map<Hour, UnitTally> hours;
  for (const QuarterTally& quarter : quarters) {
    if (quarter.units == 0) continue;
    if (const std::optional<Hour> hour = HourOf(quarter.quarter, offset)) {
      Count(hours[*hour], quarter.outcome, quarter.units);
    }
  }
  // Hours left without a counted unit go first, or they would stretch the span that the loop below
  // fills.
  std::erase_if(hours, [](const auto& hour) { return hour.second.Units() == 0; });
  if (!hours.empty()) {
    // Steps through the gaps too: units at 07:00 and 10:00 alone give four entries, two of them
    // empty.
    for (Hour hour = hours.begin()->first; hour <= hours.rbegin()->first;
         hour += std::chrono::hours(1)) {
      const auto found = hours.find(hour);
      // The clock text of an instant already moved by the offset is read at no offset.
      figures.hours.push_back({ClockText(hour, std::chrono::seconds(0)).substr(0, 16),
                               found == hours.end() ? UnitTally{} : found->second});
    }
  }
  return figures;
}

long long SecondsSoFar(const PortNow& port, RecordInstant nowAt) {
  const std::optional<RecordInstant> started = ParseRecordTime(port.last.startedAt);
  const long long seconds =
      started ? std::chrono::floor<std::chrono::seconds>(nowAt - *started).count() : 0;
  // A start later than nowAt, as when two clocks differ, counts as 0, and so does a start that
  // cannot be read.
  return std::max(0LL, seconds);
}

LineNow NowOf(const std::vector<UnitRecord>& rows) {
  std::map<std::pair<std::string, std::string>, const UnitRecord*> last;
  // Later rows overwrite earlier ones, so the result depends on rows being oldest first. The
  // pointers lead into rows, and PortNow takes a copy of the record.
  for (const UnitRecord& row : rows) last[{row.host, row.port}] = &row;
  LineNow now;
  for (const auto& [where, row] : last) {
    const PortNow port{where.first, where.second, *row};
    if (row->outcome == UnitOutcomeName(UnitOutcome::InProgress)) now.busy.push_back(port);
    if (row->outcome == UnitOutcomeName(UnitOutcome::Failed) ||
        row->outcome == UnitOutcomeName(UnitOutcome::Interrupted)) {
      now.needSomeone.push_back(port);
    }
  }
  return now;
}
