#pragma once

#include <string>

namespace host {

// The folder where an administrator keeps what every program on this machine must obey:
// /etc/kavflash on Linux, %ProgramData%\kavflash on Windows.
std::string BenchConfigFolder();

}  // namespace host
