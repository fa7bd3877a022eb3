#include "services/recording/Recording.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/host/DataFolder.h"
#include "platform/host/Files.h"
#include "platform/host/ProcessRunning.h"
#include "services/store/Liveness.h"
#include "services/store/Schema.h"
#include "services/store/ServerUrl.h"
#include "services/store/SqliteStore.h"
#include "services/store/UnitOutcome.h"

namespace {

// The spooled rows of `store` that pass `filter`: the same filter, run by an SQLite store
// in memory that holds them.
Result<std::vector<UnitRecord>> SpooledRows(const RecordStore& store,
                                            const records::SpoolFolder& spools,
                                            const RecordFilter& filter) {
  const std::vector<UnitRecord> waiting = spools.Waiting(store.Identity());
  if (waiting.empty()) return waiting;
  const Result<std::unique_ptr<records::SqliteStore>> memory =
      records::SqliteStore::Open(":memory:", StoreUse::Write);
  if (!memory) return memory.WhyNot();
  for (const UnitRecord& row : waiting) {
    if (const PutResult put = (*memory)->Put(row, {}); !put) return Refused(put.Reason());
  }
  return (*memory)->List(filter);
}

}  // namespace

std::string InDataFolder(const std::string& name) {
  const std::string data = host::UserDataFolder();
  if (data.empty()) return "kavflash/" + name;
  const char separator = data.find('\\') != std::string::npos ? '\\' : '/';
  return data + separator + "kavflash" + separator + name;
}

std::string DefaultRecordFile() { return InDataFolder("units.sqlite"); }

std::string SpoolFolder() { return InDataFolder("spool"); }

bool NamesRecordServer(const std::string& where) { return records::IsServerAddress(where); }

std::string InterruptedNotice(const UnitRecord& unit) {
  return "the unit started on " + unit.device + " at " + unit.startedAt +
         " was interrupted: its program ended before the unit did; it may be left unprogrammed";
}

Result<std::unique_ptr<RecordWriter>> OpenRecording(const std::string& where, bool spool) {
  const std::string named = where.empty() ? DefaultRecordFile() : where;
  Result<std::unique_ptr<RecordStore>> store =
      OpenRecordStore(named, spool ? StoreUse::WriteUnreachable : StoreUse::Write);
  if (!store) return store.WhyNot();
  return std::make_unique<RecordWriter>(
      std::move(store).Value(),
      std::make_unique<records::SpoolFolder>(host::PathOfUtf8(SpoolFolder()), records::RandomId()));
}

Result<RecordsRead> ReadRecords(const std::string& from, const RecordFilter& filter) {
  const std::string named = from.empty() ? DefaultRecordFile() : from;
  // Reading makes no file: a mistyped name would only show an empty record.
  std::error_code unknown;
  if (!NamesRecordServer(named) && !std::filesystem::exists(host::PathOfUtf8(named), unknown)) {
    return Refused("there is no record file " + named + "; kavflash flash --record keeps one");
  }
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(named, StoreUse::Read);
  if (!store) return store.WhyNot();
  // A unit's outcome is known only once the spools and the writers are looked at.
  RecordFilter anyOutcome = filter;
  anyOutcome.outcome.clear();
  Result<std::vector<UnitRecord>> stored = (*store)->List(anyOutcome);
  if (!stored) return stored.WhyNot();
  const Result<std::vector<OpenUnit>> open = (*store)->OpenUnits();
  if (!open) return open.WhyNot();
  RecordsRead read;
  const records::SpoolFolder spools(host::PathOfUtf8(SpoolFolder()), {});
  Result<std::vector<UnitRecord>> spooled = SpooledRows(**store, spools, anyOutcome);
  if (!spooled) {
    read.notices.push_back("the spooled records cannot be read: " + spooled.Reason());
    spooled = std::vector<UnitRecord>{};
  }
  std::map<std::string, UnitRecord> units;
  for (UnitRecord& row : *stored) units.emplace(row.id, std::move(row));
  for (UnitRecord& row : *spooled) {
    const auto [at, fresh] = units.emplace(row.id, row);
    if (!fresh && Supersedes(row, at->second)) at->second = std::move(row);
  }
  for (const OpenUnit& unit : *open) {
    const auto at = units.find(unit.row.id);
    if (at == units.end() || at->second.outcome != UnitOutcomeName(UnitOutcome::InProgress) ||
        !records::UnitAbandoned(unit, spools.StateOf(unit.writer), host::HostName(),
                                host::ProcessRunning)) {
      continue;
    }
    at->second.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
    read.notices.push_back(InterruptedNotice(at->second));
  }
  for (auto& [id, row] : units) {
    if (filter.outcome.empty() || row.outcome == filter.outcome) {
      read.rows.push_back(std::move(row));
    }
  }
  std::sort(read.rows.begin(), read.rows.end(), [](const UnitRecord& a, const UnitRecord& b) {
    return std::tie(a.startedAt, a.id) < std::tie(b.startedAt, b.id);
  });
  return read;
}
