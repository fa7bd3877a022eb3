#pragma once

#include <optional>
#include <string>
#include <vector>

// The serial ports of this machine, for choosing one (kavflash ports, the wizard's port
// box). Toolkit-free; sysfs on Linux, SetupAPI on Windows.
namespace host {

struct SerialPortInfo {
  std::string device;      // what to open: /dev/ttyUSB0, COM3
  std::string stablePath;  // a name that survives replugging: /dev/serial/by-id/...
  std::string driver;      // ftdi_sio, cp210x, serial8250; the driver service on Windows
  std::string vendorId;    // USB ids, four hex digits; empty for ports that are not USB
  std::string productId;
  std::string manufacturer;
  std::string product;
  std::string serialNumber;
  // Where the adapter is plugged in, which stays while it is re-plugged into the same
  // socket: the hubs' port path on Linux ("1-2.3"), the location path on Windows.
  std::string location;
  std::string friendlyName;  // Windows: "USB Serial Port (COM3)"
  // FTDI adapters: how long the adapter holds received bytes before it sends them on.
  std::optional<int> latencyTimerMs;

  bool IsUsb() const { return !vendorId.empty(); }
};

// The serial ports present now, ordered by device name.
std::vector<SerialPortInfo> ListSerialPorts();

// The device that `name` opens, written the same for every name of it, so that names
// compare as devices: on Linux its real path (a link such as /dev/serial/by-id/...
// resolved; COM1 is /dev/ttyS0), on Windows its WindowsDeviceName. A name of nothing
// present is only brought to that form.
std::string DeviceOf(const std::string& name);

// A device as Windows compares its names: without "\\.\" and in capitals, "com3" and
// "\\.\COM3" both "COM3".
std::string WindowsDeviceName(const std::string& name);

// How to set an FTDI adapter's latency timer to 1 ms on this OS.
std::string LatencyTimerAdvice(const SerialPortInfo& port);

}  // namespace host
