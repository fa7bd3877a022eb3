#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "services/store/RecordStore.h"

namespace records {

// The store on the PostgreSQL server at `url` (see OpenRecordStore), waited for
// `waitAtMost` at most each time.
Result<std::unique_ptr<RecordStore>> OpenPostgresStore(const std::string& url, StoreUse use,
                                                       std::chrono::milliseconds waitAtMost);

// Whether `reason`, a store's refusal, says that its server is away: it cannot be reached or
// does not answer, which rows spooled on this machine outlast. A server that refuses the
// login, a right or the database is not away.
bool ServerAway(const std::string& reason);

}  // namespace records
