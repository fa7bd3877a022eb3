#pragma once

#include <string>

// Why the store that --record names (`where`) cannot be used, on stderr, and for a server
// without `spool` that no unit was started and how --spool would have kept the records.
void TellRecordsRefused(const std::string& where, bool spool, const std::string& reason);
