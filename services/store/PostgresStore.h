#pragma once

#include <memory>
#include <string>

#include "services/store/RecordStore.h"

namespace records {

// The store on the PostgreSQL server at `url` (see OpenRecordStore).
std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, StoreUse use,
                                               std::string& problem);

}  // namespace records
