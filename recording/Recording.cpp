#include "recording/Recording.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "host/DataFolder.h"
#include "host/ProcessRunning.h"
#include "records/ServerUrl.h"
#include "text/ProgramLine.h"

namespace {

// Names the units of this host that a killed run left in progress: each may be left
// unprogrammed, which the operator must hear of before the next unit.
void TellInterrupted(RecordStore& store) {
  std::vector<UnitRecord> marked;
  std::string problem;
  if (!store.MarkInterrupted(host::HostName(), host::ProcessRunning, marked, problem)) {
    PrintProgramLine(problem);
    return;
  }
  for (const UnitRecord& unit : marked) {
    PrintProgramLine("the unit started on " + unit.device + " at " + unit.startedAt +
                     " was interrupted: its program ended before the unit did; it may be left "
                     "unprogrammed");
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

bool NamesRecordServer(const std::string& where) { return records::IsServerUrl(where); }

std::unique_ptr<RecordStore> OpenRecordsOrExplain(const std::string& where, RecordUse use) {
  RecordStoreOptions options;
  options.spoolWhenUnreachable = use == RecordUse::RunSpooling;
  options.spoolFolder = SpoolFolder();
  options.notice = [](const std::string& text) { PrintProgramLine(text); };
  const std::string named = where.empty() ? DefaultRecordFile() : where;
  // Reading makes no file: a mistyped name would only show an empty record.
  std::error_code unknown;
  if (use == RecordUse::Read && !NamesRecordServer(named) &&
      !std::filesystem::exists(named, unknown)) {
    PrintProgramLine("there is no record file " + named + "; kavflash flash --record keeps one");
    return nullptr;
  }
  std::string problem;
  std::unique_ptr<RecordStore> store = OpenRecordStore(named, options, problem);
  if (!store) {
    PrintProgramLine(problem);
    if (NamesRecordServer(where) && use == RecordUse::Run) {
      PrintProgramLine(
          "no unit was started; with --spool, records are kept on this machine until the "
          "server can be reached");
    }
    return nullptr;
  }
  TellInterrupted(*store);
  return store;
}
