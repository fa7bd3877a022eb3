#include "apps/kavflash/ProgramLines.h"

#include <iostream>

#include "services/recording/Recording.h"
#include "services/store/PostgresStore.h"
#include "services/text/Catalog.h"
#include "services/text/ProgramLine.h"

void PrintProgramLine(std::string_view text) { std::cerr << ProgramLine(text) << std::endl; }

void TellRecordsRefused(const std::string& where, bool spool, const std::string& reason) {
  PrintProgramLine(reason);
  // A refused login, right or database is put right at the server, not outlasted.
  if (NamesRecordServer(where) && !spool && records::ServerAway(reason)) {
    PrintProgramLine(
        Message("no unit was started; with --spool, records are kept on this machine until the "
                "server can be reached"));
  }
}
