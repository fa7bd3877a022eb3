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

PutResult RecordStore::PutAll(const std::vector<UnitRecord>& rows, const std::string& writer) {
  for (const UnitRecord& row : rows) {
    if (PutResult put = Put(row, writer); !put) return put;
  }
  return {};
}

Result<std::unique_ptr<RecordStore>> OpenRecordStore(const std::string& where, StoreUse use,
                                                     std::chrono::milliseconds waitAtMost) {
  if (records::IsServerAddress(where)) return records::OpenPostgresStore(where, use, waitAtMost);
  if (const Result<> place = records::CheckScheme(where); !place) return place.WhyNot();
  Result<std::unique_ptr<records::SqliteStore>> store = records::SqliteStore::Open(where, use);
  if (!store) return store.WhyNot();
  return std::unique_ptr<RecordStore>(std::move(store).Value());
}
