#pragma once

#include <memory>
#include <string>

#include "records/RecordStore.h"

// Where kavflash keeps its records when --record names no place: units.sqlite in its folder
// of the user's data; the spools of a record server beside it.
std::string DefaultRecordFile();
std::string SpoolFolder();

// Whether `where` names a record server rather than a file.
bool NamesRecordServer(const std::string& where);

// What the store is opened for: a run that records its units, which may spool (a server
// that cannot be reached is then no reason not to start), or `records`, which reads.
enum class RecordUse { Run, RunSpooling, Read };

// The store that --record names (empty: the default file). Says why on stderr and gives
// nothing when it cannot be opened. Units that earlier runs on this host left in progress
// are marked interrupted and told.
std::unique_ptr<RecordStore> OpenRecordsOrExplain(const std::string& where, RecordUse use);
