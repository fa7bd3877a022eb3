#include "platform/host/ConfigFolder.h"

namespace host {

std::string BenchConfigFolder() { return "/etc/kavflash"; }

}  // namespace host
