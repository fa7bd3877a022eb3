/*
 * Takes the server store's place in a build without PostgreSQL, refusing every address.
 */
#include "records/PostgresStore.h"

namespace records {

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string&, StoreUse, std::string& problem) {
  problem = "this build of kavflash records to SQLite files only";
  return nullptr;
}

}  // namespace records
