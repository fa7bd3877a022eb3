#include "apps/kavflash/ProgramLines.h"

#include <iostream>

#include "services/recording/Recording.h"
#include "services/result/Result.h"
#include "services/text/ProgramLine.h"

void PrintProgramLine(std::string_view text) { std::cerr << ProgramLine(text) << std::endl; }

std::unique_ptr<RecordWriter> OpenRecordingOrSayWhy(const std::string& where, bool spool) {
  Result<std::unique_ptr<RecordWriter>> writer = OpenRecording(where, spool);
  if (writer) return std::move(writer).Value();
  PrintProgramLine(writer.Reason());
  if (NamesRecordServer(where) && !spool) {
    PrintProgramLine(
        "no unit was started; with --spool, records are kept on this machine until the server "
        "can be reached");
  }
  return nullptr;
}
