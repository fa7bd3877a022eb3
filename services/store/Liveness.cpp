#include "services/store/Liveness.h"

namespace records {

bool UnitAbandoned(const OpenUnit& unit, host::LockState writerLock, const std::string& thisHost,
                   const std::function<bool(std::int64_t pid)>& running) {
  if (unit.writer.empty()) return unit.row.host == thisHost && !running(unit.row.pid);
  switch (writerLock) {
    case host::LockState::Held:
      return false;
    case host::LockState::Free:
      return true;
    case host::LockState::Absent:
      break;
  }
  return unit.leaseExpired;
}

}  // namespace records
