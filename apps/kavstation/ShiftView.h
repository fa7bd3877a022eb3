#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "apps/kavstation/Tile.h"
#include "services/recording/RecordTimes.h"
#include "services/store/RecordStore.h"
#include "services/store/UnitRecord.h"

// The shift at a glance, from the records: what each adapter did since the local day
// began, and the last units of the day, every text ready to show.

// One adapter's units of the day (one port's, where its adapter has no serial number).
struct ShiftAdapter {
  std::string adapter;
  std::string counts;
  // As a list shows it: the adapter, then its counts.
  std::string Line() const { return adapter + "  " + counts; }
  bool operator==(const ShiftAdapter&) const = default;
};

// One of the day's last units.
struct ShiftUnit {
  // Its start on the local clock: "08:02:11".
  std::string time;
  std::string port;
  std::string outcome;
  // The version it got, or why it did not.
  std::string detail;
  TileTone tone = TileTone::Waiting;
  bool operator==(const ShiftUnit&) const = default;
};

struct ShiftView {
  std::vector<ShiftAdapter> adapters;
  // Newest first.
  std::vector<ShiftUnit> units;
  // The day's units told apart by the serial on their label, and how many of them were
  // updated at their first attempt and at any, on one line; empty when no unit has a serial,
  // since then neither can be told.
  std::string totals;
  bool operator==(const ShiftView&) const = default;
};

// How many of the day's units are listed.
inline constexpr std::size_t ShiftUnitsShown = 8;

// The first instant of the local day (TZ honoured) that `now` is in; nothing when the C
// library cannot tell.
std::optional<RecordInstant> LocalDayStart(RecordInstant now);

// What is shown of `rows` (oldest first, as the store lists them) at `now`: the rows of
// other days count for nothing. `yields` are the store's of the same day's rows, as
// records --summary takes them.
ShiftView ShiftOf(const std::vector<UnitRecord>& rows, const std::vector<UnitYield>& yields,
                  RecordInstant now);
