#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/recording/RecordWriter.h"
#include "services/result/Result.h"
#include "services/store/RecordStore.h"

// Where kavflash keeps its records when --record names no place: units.sqlite in its folder
// of the user's data; the spools of every store and the locks of their writers beside it.
std::string DefaultRecordFile();
// `name` in that folder, written with its separators.
std::string InDataFolder(const std::string& name);
std::string SpoolFolder();

// Whether `where` names a record server rather than a file.
bool NamesRecordServer(const std::string& where);

// The writer, not started yet, of the store that --record names (empty: the default file),
// for a run. With `spool`, a server that cannot be reached is no reason not to start.
// Refused when the store cannot be used.
Result<std::unique_ptr<RecordWriter>> OpenRecording(const std::string& where, bool spool);

// What a read of the records found, and what the operator is to be told of it.
struct RecordsRead {
  std::vector<UnitRecord> rows;
  // In the order they came up.
  std::vector<std::string> notices;
};

// The rows of the store `from` names (empty: the default file) that pass `filter`, as they
// stand: a unit whose row waits in a spool is shown as the spool has it, and a unit in
// progress whose writer has gone as interrupted, which a notice tells. Spooled rows that
// cannot be read are left out, with a notice. Reads only: makes and changes nothing.
// Refused when the store cannot be read.
Result<RecordsRead> ReadRecords(const std::string& from, const RecordFilter& filter);

// What the operator is told of a unit whose program ended before it did.
std::string InterruptedNotice(const UnitRecord& unit);
