#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "services/recording/RecordWriter.h"

// What kavflash tells the operator on the standard error output, each line under its name.

// ProgramLine(text) and a line feed.
void PrintProgramLine(std::string_view text);

// OpenRecording's writer; nothing, after saying why, when the store cannot be used.
std::unique_ptr<RecordWriter> OpenRecordingOrSayWhy(const std::string& where, bool spool);
