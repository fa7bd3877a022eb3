/*
 * Chooses the engine for a store's name and holds the logic that depends on no engine: which state
 * of a unit may replace another, a row-by-row PutAll, and the folding of tallies into groups.
 * Summarize takes its tallies from the engine's own Tally and passes them to GroupsOf. A refusal
 * goes back to the caller with its reason.
 */
#include "services/store/RecordStore.h"

#include <map>
#include <tuple>

#include "services/store/PostgresStore.h"
#include "services/store/ServerUrl.h"
#include "services/store/SqliteStore.h"
#include "services/store/UnitOutcome.h"

bool Supersedes(const UnitRecord& newer, const UnitRecord& older) {
  const auto was = UnitOutcomeNamed(older.outcome);
  const auto becomes = UnitOutcomeNamed(newer.outcome);
  // In progress gives way to itself too, so that writing the row again can renew its lease.
  if (was == UnitOutcome::InProgress) return true;
  if (was == UnitOutcome::Interrupted) {
    return becomes != UnitOutcome::InProgress && becomes != UnitOutcome::Interrupted;
  }
  return false;
}

PutResult RecordStore::PutAll(const std::vector<UnitRecord>& rows, const std::string& writer) {
  for (const UnitRecord& row : rows) {
    if (PutResult put = Put(row, writer); !put) return put;
  }
  return {};
}

Result<std::vector<RecordGroup>> RecordStore::Summarize(const RecordFilter& filter) {
  const Result<std::vector<RecordTally>> tallies = Tally(filter);
  if (!tallies) return tallies.WhyNot();
  return GroupsOf(*tallies);
}

std::vector<RecordGroup> GroupsOf(const std::vector<RecordTally>& tallies) {
  std::map<std::tuple<std::string, std::string, std::string>, RecordGroup> groups;
  for (const RecordTally& tally : tallies) {
    // A key's first tally makes a group with zero counts, and later ones add to it: tallies of 3
    // and 4 units that differ only in image give one group of 7.
    RecordGroup& group = groups[{tally.usbSerial, tally.device, tally.outcome}];
    group.usbSerial = tally.usbSerial;
    group.device = tally.device;
    group.outcome = tally.outcome;
    group.units += tally.units;
    group.blocks += tally.blocks;
    group.missedAcks += tally.missedAcks;
  }
  std::vector<RecordGroup> summed;
  // The map's order carries over: by serial number, then device, then outcome.
  for (auto& [key, group] : groups) summed.push_back(std::move(group));
  return summed;
}

Result<std::unique_ptr<RecordStore>> OpenRecordStore(const std::string& where, StoreUse use,
                                                     std::chrono::milliseconds waitAtMost) {
  if (records::IsServerAddress(where)) return records::OpenPostgresStore(where, use, waitAtMost);
  if (const Result<> place = records::CheckScheme(where); !place) return place.WhyNot();
  Result<std::unique_ptr<records::SqliteStore>> store = records::SqliteStore::Open(where, use);
  if (!store) return store.WhyNot();
  return std::unique_ptr<RecordStore>(std::move(store).Value());
}
