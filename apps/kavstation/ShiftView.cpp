/*
 * Turns stored records into the texts of the shift view. ShiftOf finds where the local day began,
 * drops the rows that started earlier, and makes the counts per adapter and the list of latest
 * units from the rest. The totals come from the yields alone, which are not filtered here, so the
 * caller has to pass those of the same day.
 */
#include "apps/kavstation/ShiftView.h"

#include <chrono>
#include <cstdio>

#include "services/recording/RecordsReport.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

using std::chrono::floor;
using std::chrono::seconds;

// The outcome in words, and its colour.
std::pair<std::string, TileTone> OutcomeShown(const std::string& name) {
  // A name that is no known outcome is shown like an interrupted unit, in the failed colour.
  switch (UnitOutcomeNamed(name).value_or(UnitOutcome::Interrupted)) {
    case UnitOutcome::Success:
      return {"更新", TileTone::Succeeded};
    case UnitOutcome::Failed:
      return {"失敗", TileTone::Failed};
    case UnitOutcome::Cancelled:
      return {"中断", TileTone::Cancelled};
    case UnitOutcome::InProgress:
      return {"書き込み中", TileTone::Busy};
    case UnitOutcome::Interrupted:
      break;
  }
  // Its program ended before it did: the unit may be left unprogrammed.
  return {"途中で終了", TileTone::Failed};
}

ShiftUnit UnitShown(const UnitRecord& row, RecordInstant started) {
  ShiftUnit unit;
  const std::optional<seconds> offset = LocalOffset(floor<seconds>(started));
  // Drops the ten characters of the date and the one after them, leaving the time. Without a local
  // offset the time is shown in UTC.
  unit.time = ClockText(started, offset.value_or(seconds{0})).substr(11);
  unit.port = ShownText(row.port);
  auto [outcome, tone] = OutcomeShown(row.outcome);
  unit.outcome = std::move(outcome);
  unit.tone = tone;
  if (row.outcome == UnitOutcomeName(UnitOutcome::Success)) {
    unit.detail = ShownText(row.versionAfter);
  } else {
    std::string error = row.error;
    // An error "E5" with the reason "no answer" gives "E5 (no answer)"; the reason alone gives
    // "(no answer)".
    if (!row.reason.empty()) error += (error.empty() ? "(" : " (") + Translated(row.reason) + ")";
    unit.detail = ShownText(error);
  }
  return unit;
}

// Every bench's units together: each unit is counted on the bench of its first attempt.
std::string TotalsShown(const std::vector<UnitYield>& yields) {
  std::int64_t units = 0;
  double firstPass = 0;
  double updated = 0;
  for (const YieldSummary& bench : SummarizeYields(yields)) {
    if (bench.of != "bench") continue;
    units += bench.units;
    // Yields are weighted by units: 10 units at 0.9 and 30 at 0.7 make 30 of 40, so 0.75 and not
    // the plain mean of 0.8.
    firstPass += bench.firstPassYield * static_cast<double>(bench.units);
    updated += bench.finalYield * static_cast<double>(bench.units);
  }
  if (units == 0) return "";
  const double all = static_cast<double>(units);
  return Localized(
      "{1} units  first pass {2}  final {3}",
      {std::to_string(units), PercentText(firstPass / all), PercentText(updated / all)});
}

}  // namespace

std::optional<RecordInstant> LocalDayStart(RecordInstant now) {
  const std::optional<seconds> offset = LocalOffset(floor<seconds>(now));
  if (!offset) return std::nullopt;
  // The first ten characters are the local date; parsed without a time they give its midnight.
  return ParseRecordTime(ClockText(now, *offset).substr(0, 10));
}

ShiftView ShiftOf(const std::vector<UnitRecord>& rows, const std::vector<UnitYield>& yields,
                  RecordInstant now) {
  ShiftView view;
  const std::optional<RecordInstant> dayStart = LocalDayStart(now);
  if (!dayStart) return view;
  view.totals = TotalsShown(yields);
  std::vector<UnitRecord> today;
  std::vector<RecordInstant> starts;
  for (const UnitRecord& row : rows) {
    const std::optional<RecordInstant> started = ParseRecordTime(row.startedAt);
    // A row whose start cannot be parsed is left out too. Both vectors grow together, so an index
    // means the same row in each.
    if (!started || *started < *dayStart) continue;
    today.push_back(row);
    starts.push_back(*started);
  }
  for (const AdapterSummary& summary : SummarizeByAdapter(today)) {
    // In UTF-8 the fixed text takes 22 bytes and each number at most 11, so 45 with the terminator
    // fit.
    char counts[64];
    std::snprintf(counts, sizeof counts, "更新 %d台  失敗 %d台", summary.units.succeeded,
                  summary.units.failed);
    view.adapters.push_back({ShownText(summary.adapter), counts});
  }
  // Counts down from the size and uses i - 1, since an unsigned index cannot go below zero; of 30
  // rows, 29 down to 22 are listed.
  for (std::size_t i = today.size(); i > 0 && view.units.size() < ShiftUnitsShown; --i) {
    view.units.push_back(UnitShown(today[i - 1], starts[i - 1]));
  }
  return view;
}
