#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/store/UnitRecord.h"

// A store of `rows` units, `unit(n)` the n-th, as a year of today's kavflash would leave it:
// its schema as schema 4 had it, every row through one transaction, then upgraded by the
// store's own upgrade, whose time is printed. As no bench would write them, but fast.

// A record file: one prepared insert.
bool FillStore(const std::string& file, std::int64_t rows,
               const std::function<UnitRecord(std::int64_t)>& unit);
// A record server's empty database at `url`: one COPY.
bool FillServer(const std::string& url, std::int64_t rows,
                const std::function<UnitRecord(std::int64_t)>& unit);
