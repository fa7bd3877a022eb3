#pragma once

#include <string>

#include "services/store/UnitRecord.h"

// A spooled row: one line of JSON, an object whose keys are the table's column names
// ({"id":"…","started_at":"…","pid":4242,…}), so that a person can read a spool and a
// later kavflash can deliver it.
namespace records {

// The row as one line, without its line feed. Texts must be well-formed UTF-8.
std::string SpoolLine(const UnitRecord& record);

// A row that its store refused, as one line without its line feed: {"refused":"why",
// "row":{…}}, the row as SpoolLine has it, for a person to read and put right.
std::string RefusedLine(const UnitRecord& record, const std::string& reason);

// False for a line that is no row (the half-written last line of a process that was
// killed); a missing column stays empty.
bool ReadSpoolLine(const std::string& line, UnitRecord& record);

}  // namespace records
