#pragma once

#include <string>
#include <vector>

#include "platform/host/PortList.h"

namespace host {

// ListSerialPorts on Linux, with sys/ and dev/ looked for under `root` ("/" for this machine).
std::vector<SerialPortInfo> ListSerialPortsUnder(const std::string& root);

}  // namespace host
