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
#include "services/text/ProgramLine.h"

namespace {

// The spooled rows of `store` that pass `filter`: the same filter, run by an SQLite store
// in memory that holds them.
bool SpooledRows(const RecordStore& store, const records::SpoolFolder& spools,
                 const RecordFilter& filter, std::vector<UnitRecord>& rows, std::string& problem) {
  const std::vector<UnitRecord> waiting = spools.Waiting(store.Identity());
  if (waiting.empty()) return true;
  const auto memory = records::SqliteStore::Open(":memory:", StoreUse::Write, problem);
  if (!memory) return false;
  for (const UnitRecord& row : waiting) {
    if (!memory->Put(row, {}, problem)) return false;
  }
  return memory->List(filter, rows, problem);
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

bool NamesRecordServer(const std::string& where) { return records::IsServerUrl(where); }

std::string InterruptedNotice(const UnitRecord& unit) {
  return "the unit started on " + unit.device + " at " + unit.startedAt +
         " was interrupted: its program ended before the unit did; it may be left unprogrammed";
}

std::unique_ptr<RecordWriter> OpenRecording(const std::string& where, bool spool,
                                            std::string& problem) {
  const std::string named = where.empty() ? DefaultRecordFile() : where;
  std::unique_ptr<RecordStore> store =
      OpenRecordStore(named, spool ? StoreUse::WriteUnreachable : StoreUse::Write, problem);
  if (!store) return nullptr;
  return std::make_unique<RecordWriter>(
      std::move(store),
      std::make_unique<records::SpoolFolder>(host::PathOfUtf8(SpoolFolder()), records::RandomId()));
}

std::unique_ptr<RecordWriter> OpenRecording(const std::string& where, bool spool) {
  std::string problem;
  std::unique_ptr<RecordWriter> writer = OpenRecording(where, spool, problem);
  if (!writer) {
    PrintProgramLine(problem);
    if (NamesRecordServer(where) && !spool) {
      PrintProgramLine(
          "no unit was started; with --spool, records are kept on this machine until the "
          "server can be reached");
    }
  }
  return writer;
}

bool ReadRecords(const std::string& from, const RecordFilter& filter,
                 std::vector<UnitRecord>& rows) {
  const std::string named = from.empty() ? DefaultRecordFile() : from;
  // Reading makes no file: a mistyped name would only show an empty record.
  std::error_code unknown;
  if (!NamesRecordServer(named) && !std::filesystem::exists(host::PathOfUtf8(named), unknown)) {
    PrintProgramLine("there is no record file " + named + "; kavflash flash --record keeps one");
    return false;
  }
  std::string problem;
  const std::unique_ptr<RecordStore> store = OpenRecordStore(named, StoreUse::Read, problem);
  // A unit's outcome is known only once the spools and the writers are looked at.
  RecordFilter anyOutcome = filter;
  anyOutcome.outcome.clear();
  std::vector<UnitRecord> stored;
  std::vector<OpenUnit> open;
  if (!store || !store->List(anyOutcome, stored, problem) || !store->OpenUnits(open, problem)) {
    PrintProgramLine(problem);
    return false;
  }
  const records::SpoolFolder spools(host::PathOfUtf8(SpoolFolder()), {});
  std::vector<UnitRecord> spooled;
  if (!SpooledRows(*store, spools, anyOutcome, spooled, problem)) {
    PrintProgramLine("the spooled records cannot be read: " + problem);
  }
  std::map<std::string, UnitRecord> units;
  for (UnitRecord& row : stored) units.emplace(row.id, std::move(row));
  for (UnitRecord& row : spooled) {
    const auto [at, fresh] = units.emplace(row.id, row);
    if (!fresh && Supersedes(row, at->second)) at->second = std::move(row);
  }
  for (const OpenUnit& unit : open) {
    const auto at = units.find(unit.row.id);
    if (at == units.end() || at->second.outcome != UnitOutcomeName(UnitOutcome::InProgress) ||
        !records::UnitAbandoned(unit, spools.StateOf(unit.writer), host::HostName(),
                                host::ProcessRunning)) {
      continue;
    }
    at->second.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
    PrintProgramLine(InterruptedNotice(at->second));
  }
  for (auto& [id, row] : units) {
    if (filter.outcome.empty() || row.outcome == filter.outcome) rows.push_back(std::move(row));
  }
  std::sort(rows.begin(), rows.end(), [](const UnitRecord& a, const UnitRecord& b) {
    return std::tie(a.startedAt, a.id) < std::tie(b.startedAt, b.id);
  });
  return true;
}
