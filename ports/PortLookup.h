#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/PortList.h"

// A port as --port names it: a device ("/dev/ttyUSB0", "COM3") or a USB serial adapter by
// what `kavflash ports` prints of it, "serial=FT4AB12" or "location=1-2.3". An adapter is
// looked up among the ports present each time its port is wanted, so a re-plugged adapter
// is found under whatever device name it comes back as.

struct PortLookup {
  std::string device;   // what to open; empty when no single port matches
  std::string problem;  // why none does
};

// The ports present now: host::ListSerialPorts, or a test's list.
using PresentPorts = std::function<std::vector<host::SerialPortInfo>()>;

// Whether `named` names an adapter rather than a device.
bool NamesAdapter(const std::string& named);

// Empty when `named` can name a port, else why not: "serial=" with nothing after it.
std::string PortNameProblem(const std::string& named);

// The device that `named` is now. A device name is itself and is never looked up; an
// adapter's serial number and location match without regard to case, as Windows writes
// them in capitals.
PortLookup LookUpPort(const std::string& named, const PresentPorts& present);
