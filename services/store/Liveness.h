#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/host/FileLock.h"
#include "services/store/RecordStore.h"

namespace records {

// Whether a unit in progress has lost its writer, so that it can never end by itself. Its
// writer's lock decides where this machine has it: held, the writer runs; free, its process
// has ended, however. Elsewhere (another machine, another container's files) its lease
// decides: run out, the writer has stopped renewing it. A row written before leases has
// only its host's name and process id, read as they were then: this host's, and no
// process of that id runs.
bool UnitAbandoned(const OpenUnit& unit, host::LockState writerLock, const std::string& thisHost,
                   const std::function<bool(std::int64_t pid)>& running);

// What the spool of a writer that has ended says of its units: the last row of each unit, in
// the order those came, and a unit still in progress there as interrupted, since no one can
// end it now (nor lease it in that writer's name). `interrupted`: those units' ids.
struct EndedSpool {
  std::vector<UnitRecord> rows;
  std::set<std::string> interrupted;
};
EndedSpool RowsOfEndedWriter(const std::vector<UnitRecord>& rows);

}  // namespace records
