#include "cli/Recording.h"

#include <iostream>
#include <vector>

#include "cli/TerminalText.h"
#include "host/DataFolder.h"
#include "host/ProcessRunning.h"

namespace {

// Names the units of this host that a killed run left in progress: each may be left
// unprogrammed, which the operator must hear of before the next unit.
void TellInterrupted(RecordStore& store) {
  std::vector<UnitRecord> marked;
  std::string problem;
  if (!store.MarkInterrupted(host::HostName(), host::ProcessRunning, marked, problem)) {
    std::cerr << "kavflash: " << ShownText(problem) << "\n";
    return;
  }
  for (const UnitRecord& unit : marked) {
    std::cerr << "kavflash: the unit started on " << ShownText(unit.device) << " at "
              << ShownText(unit.startedAt)
              << " was interrupted: its program ended before the unit did; it may be left "
                 "unprogrammed\n";
  }
}

}  // namespace

std::string DefaultRecordFile() {
  const std::string data = host::UserDataFolder();
  return (data.empty() ? std::string(".") : data) + "/kavflash/units.sqlite";
}

std::string SpoolFolder() {
  const std::string data = host::UserDataFolder();
  return (data.empty() ? std::string(".") : data) + "/kavflash/spool";
}

bool NamesRecordServer(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::unique_ptr<RecordStore> OpenRecordsOrExplain(const std::string& where, RecordUse use) {
  RecordStoreOptions options;
  options.spoolWhenUnreachable = use == RecordUse::RunSpooling;
  options.spoolFolder = SpoolFolder();
  options.notice = [](const std::string& text) {
    std::cerr << "kavflash: " << ShownText(text) << "\n";
  };
  std::string problem;
  std::unique_ptr<RecordStore> store =
      OpenRecordStore(where.empty() ? DefaultRecordFile() : where, options, problem);
  if (!store) {
    std::cerr << "kavflash: " << ShownText(problem) << "\n";
    if (NamesRecordServer(where) && use == RecordUse::Run) {
      std::cerr << "kavflash: no unit was started; with --spool, records are kept on this "
                   "machine until the server can be reached\n";
    }
    return nullptr;
  }
  TellInterrupted(*store);
  return store;
}

std::unique_ptr<RecordStore> OpenRecordsIfAsked(const FlashOptions& options) {
  if (!options.record) return nullptr;
  return OpenRecordsOrExplain(options.recordIn,
                              options.spool ? RecordUse::RunSpooling : RecordUse::Run);
}
