#pragma once

#include <string>
#include <string_view>

// What kavflash tells the operator on the standard error output, each line under its name.

// ProgramLine(text) and a line feed.
void PrintProgramLine(std::string_view text);

// Why the store that --record names (`where`) cannot be used, and for a server without
// `spool` that no unit was started and how --spool would have kept the records.
void TellRecordsRefused(const std::string& where, bool spool, const std::string& reason);
