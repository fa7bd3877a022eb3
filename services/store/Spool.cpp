/*
 * Converts a record to one line of JSON and back, with Columns() deciding the keys for both
 * directions. A column added there is therefore written and read without a change here.
 */
#include "services/store/Spool.h"

#include <nlohmann/json.hpp>

#include "services/store/UnitColumns.h"

namespace records {

namespace {

nlohmann::ordered_json RowObject(const UnitRecord& record) {
  nlohmann::ordered_json row = nlohmann::ordered_json::object();
  // A column points to either a text or a number member of the record, and the ordered object
  // keeps the columns' order.
  for (const Column& column : Columns()) {
    if (column.text) {
      row[column.name] = record.*column.text;
    } else {
      row[column.name] = record.*column.number;
    }
  }
  return row;
}

std::string Dumped(const nlohmann::ordered_json& value) {
  // Compact output escapes line feeds inside texts, so a row stays one line. Ill-formed UTF-8 is
  // replaced instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string SpoolLine(const UnitRecord& record) { return Dumped(RowObject(record)); }

std::string RefusedLine(const UnitRecord& record, const std::string& reason) {
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["refused"] = reason;
  line["row"] = RowObject(record);
  return Dumped(line);
}

bool ReadSpoolLine(const std::string& line, UnitRecord& record) {
  const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
  if (!row.is_object()) return false;
  // Filled apart from `record`, which stays untouched when the line is rejected.
  UnitRecord read;
  for (const Column& column : Columns()) {
    const auto value = row.find(column.name);
    if (value == row.end()) continue;
    if (column.text && value->is_string()) {
      read.*column.text = value->get<std::string>();
    } else if (column.number && value->is_number_integer()) {
      read.*column.number = value->get<std::int64_t>();
    } else {
      return false;
    }
  }
  if (read.id.empty()) return false;
  record = read;
  return true;
}

}  // namespace records
