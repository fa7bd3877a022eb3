#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "services/store/UnitRecord.h"

namespace records {

// One field of UnitRecord: its column in the table and in a spooled line (`name`), its
// name in the records report's CSV and JSON (`reportName`), and the field itself; exactly
// one of `text` (a TEXT column) and `number` (a BIGINT one) is set. `schema`: the schema
// version that brought it in.
struct Column {
  const char* name;
  const char* reportName;
  std::string UnitRecord::*text;
  std::int64_t UnitRecord::*number;
  int schema = 1;
};

// Every field, in the order of the record and of the table.
std::span<const Column> Columns();

}  // namespace records
