#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/PortList.h"
#include "services/result/Result.h"

// A port as --port names it: a device ("/dev/ttyUSB0", "COM3"), a link to one
// ("/dev/serial/by-id/..."), or a USB serial adapter by what `kavflash ports` prints of it,
// "serial=FT4AB12" or "location=1-2.3" (keys in any case). An adapter is looked up among
// the ports present each time its port is wanted, so a re-plugged adapter is found under
// whatever device name it comes back as.

// The ports present now: host::ListSerialPorts, or a test's list.
using PresentPorts = std::function<std::vector<host::SerialPortInfo>()>;

// Whether `named` names an adapter rather than a device.
bool NamesAdapter(const std::string& named);

// Refused when `named` cannot name a port: "serial=" with nothing after it.
Result<> CheckPortName(const std::string& named);

// The device to open for `named` now. A device name (or a link) is itself and is never
// looked up; an adapter's serial number and location match without regard to case, as
// Windows writes them in capitals.
Result<std::string> LookUpPort(const std::string& named, const PresentPorts& present);

// What a name of a port comes to now: the one device that every name of it resolves to
// (host::DeviceOf), and that port's entry in the port list with its adapter's identity.
struct ResolvedPort {
  std::string device;
  std::optional<host::SerialPortInfo> listed;  // empty for a port the list does not hold
};

// Refused when no single port matches now.
Result<ResolvedPort> ResolvePort(const std::string& named, const PresentPorts& present);

// Refused when a station cannot have these ports: a name that names no single port now, or
// two names of one port. With `adaptersMayCome` an adapter may be plugged in later, so only
// what can be known now counts: names that come to one device now, and one adapter named
// twice (keys and values in any case).
Result<> CheckStationPorts(const std::vector<std::string>& ports, bool adaptersMayCome,
                           const PresentPorts& present);
