#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/recording/RecordWriter.h"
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
// Nothing, with `problem`, when the store cannot be used.
std::unique_ptr<RecordWriter> OpenRecording(const std::string& where, bool spool,
                                            std::string& problem);
// The same, saying why on stderr when the store cannot be used.
std::unique_ptr<RecordWriter> OpenRecording(const std::string& where, bool spool);

// The rows of the store `from` names (empty: the default file) that pass `filter`, as they
// stand: a unit whose row waits in a spool is shown as the spool has it, and a unit in
// progress whose writer has gone as interrupted, which is told on stderr. Reads only: makes
// and changes nothing. False, after saying why on stderr, when the store cannot be read.
bool ReadRecords(const std::string& from, const RecordFilter& filter,
                 std::vector<UnitRecord>& rows);

// What the operator is told of a unit whose program ended before it did.
std::string InterruptedNotice(const UnitRecord& unit);
