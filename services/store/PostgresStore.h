#pragma once

#include <memory>
#include <string>

#include "services/store/RecordStore.h"

namespace records {

// The store on the PostgreSQL server at `url` (see OpenRecordStore).
Result<std::unique_ptr<RecordStore>> OpenPostgresStore(const std::string& url, StoreUse use);

}  // namespace records
