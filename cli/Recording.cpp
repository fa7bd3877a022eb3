#include "cli/Recording.h"

#include <filesystem>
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

// `name` in kavflash's folder of the user's data, written with that folder's separators.
std::string InDataFolder(const std::string& name) {
  const std::string data = host::UserDataFolder();
  if (data.empty()) return "kavflash/" + name;
  const char separator = data.find('\\') != std::string::npos ? '\\' : '/';
  return data + separator + "kavflash" + separator + name;
}

}  // namespace

std::string DefaultRecordFile() { return InDataFolder("units.sqlite"); }

std::string SpoolFolder() { return InDataFolder("spool"); }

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
  const std::string named = where.empty() ? DefaultRecordFile() : where;
  // Reading makes no file: a mistyped name would only show an empty record.
  std::error_code unknown;
  if (use == RecordUse::Read && !NamesRecordServer(named) &&
      !std::filesystem::exists(named, unknown)) {
    std::cerr << "kavflash: there is no record file " << ShownText(named)
              << "; kavflash flash --record keeps one\n";
    return nullptr;
  }
  std::string problem;
  std::unique_ptr<RecordStore> store = OpenRecordStore(named, options, problem);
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
