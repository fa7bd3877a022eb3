#include "services/store/Liveness.h"

#include <map>

#include "services/store/UnitOutcome.h"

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

EndedSpool RowsOfEndedWriter(const std::vector<UnitRecord>& rows) {
  std::map<std::string, std::size_t> last;
  for (std::size_t at = 0; at < rows.size(); ++at) last[rows[at].id] = at;
  EndedSpool ended;
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (last[rows[at].id] != at) continue;
    UnitRecord row = rows[at];
    if (row.outcome == UnitOutcomeName(UnitOutcome::InProgress)) {
      row.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
      ended.interrupted.insert(row.id);
    }
    ended.rows.push_back(std::move(row));
  }
  return ended;
}

}  // namespace records
