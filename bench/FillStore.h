#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/store/UnitRecord.h"

// A record file of `rows` units, `unit(n)` the n-th: the store's own schema, then every row in
// one transaction through one prepared insert, as no bench would write them but fast.
bool FillStore(const std::string& file, std::int64_t rows,
               const std::function<UnitRecord(std::int64_t)>& unit);
