#include "services/store/RecordStore.h"

#include "services/store/PostgresStore.h"
#include "services/store/ServerUrl.h"
#include "services/store/SqliteStore.h"
#include "services/store/UnitOutcome.h"

bool Supersedes(const UnitRecord& newer, const UnitRecord& older) {
  const auto was = UnitOutcomeNamed(older.outcome);
  const auto becomes = UnitOutcomeNamed(newer.outcome);
  if (was == UnitOutcome::InProgress) return true;
  if (was == UnitOutcome::Interrupted) {
    return becomes != UnitOutcome::InProgress && becomes != UnitOutcome::Interrupted;
  }
  return false;
}

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& where, StoreUse use,
                                             std::string& problem) {
  if (records::IsServerUrl(where)) return records::OpenPostgresStore(where, use, problem);
  problem = records::ForeignSchemeProblem(where);
  if (!problem.empty()) return nullptr;
  return records::SqliteStore::Open(where, use, problem);
}
