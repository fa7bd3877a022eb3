#include "apps/kavflash/ServeHttp.h"

#include "apps/kavflash/ProgramLines.h"
#include "services/runs/ExitCodes.h"

// Debian's cpp-httplib is a library for Linux alone: the Windows build serves no page.
int ServeHttp(const ServeSite&, const ListenAddress&, const std::string&) {
  PrintProgramLine("serve is not in the Windows build of kavflash: run it on Linux");
  return ExitUsage;
}
