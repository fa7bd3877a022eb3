#include "records/RecordStore.h"

#include "records/PostgresStore.h"
#include "records/ServerUrl.h"
#include "records/SqliteStore.h"

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& where,
                                             const RecordStoreOptions& options,
                                             std::string& problem) {
  if (records::IsServerUrl(where)) return records::OpenPostgresStore(where, options, problem);
  problem = records::ForeignSchemeProblem(where);
  if (!problem.empty()) return nullptr;
  return records::SqliteStore::Open(where, problem);
}
