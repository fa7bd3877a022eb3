#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/PortList.h"

// `kavflash ports`: the serial ports of this machine, one line each (or a JSON array),
// and a warning on stderr for each FTDI adapter whose latency timer slows every exchange.
int RunPorts(bool json);

// Prints the ports as `kavflash ports` does, the warnings to `warnings`.
void PrintPorts(const std::vector<host::SerialPortInfo>& ports, bool json, std::ostream& out,
                std::ostream& warnings);

// The port that `kavflash flash` uses without --port: the only USB serial port, if there is
// exactly one.
std::optional<std::string> OnlyUsbPort(const std::vector<host::SerialPortInfo>& ports);
