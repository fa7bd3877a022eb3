#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

}  // namespace records
