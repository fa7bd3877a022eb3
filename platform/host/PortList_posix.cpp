// A tty is a serial port when sysfs shows a device behind it; the USB device it sits on
// is the nearest directory above that has USB ids.

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "platform/host/SysfsPortList.h"
#include "platform/os/FileLines.h"
#include "platform/os/PosixDevicePath.h"

namespace host {

namespace {

namespace fs = std::filesystem;

std::optional<int> Number(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void ReadUsbDevice(const fs::path& deviceDir, const fs::path& sys, SerialPortInfo& port) {
  for (fs::path dir = deviceDir; dir != sys && dir.has_relative_path(); dir = dir.parent_path()) {
    if (!fs::exists(dir / "idVendor")) continue;
    port.vendorId = os::FirstLine(dir / "idVendor");
    port.productId = os::FirstLine(dir / "idProduct");
    port.manufacturer = os::FirstLine(dir / "manufacturer");
    port.product = os::FirstLine(dir / "product");
    port.serialNumber = os::FirstLine(dir / "serial");
    port.location = dir.filename().string();
    return;
  }
}

// The driver of the port: the first one up from its device, past the serial core's own
// devices (bus serial-base) of newer kernels.
std::string Driver(const fs::path& deviceDir, const fs::path& sys) {
  for (fs::path dir = deviceDir; dir != sys && dir.has_relative_path(); dir = dir.parent_path()) {
    std::error_code none;
    if (fs::read_symlink(dir / "subsystem", none).filename() == "serial-base") continue;
    const std::string driver = fs::read_symlink(dir / "driver", none).filename().string();
    if (!driver.empty()) return driver;
  }
  return {};
}

std::string StablePath(const fs::path& root, const std::string& name) {
  std::error_code error;
  for (const fs::directory_entry& link : fs::directory_iterator(root / "dev/serial/by-id", error)) {
    std::error_code notLink;
    if (fs::read_symlink(link.path(), notLink).filename() == name) {
      return "/dev/serial/by-id/" + link.path().filename().string();
    }
  }
  return {};
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPortsUnder(const std::string& root) {
  const fs::path sys = fs::path(root) / "sys";
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  for (const fs::directory_entry& tty : fs::directory_iterator(sys / "class/tty", error)) {
    const std::string name = tty.path().filename().string();
    std::error_code missing;
    const fs::path deviceDir = fs::canonical(tty.path() / "device", missing);
    if (missing) continue;  // a virtual terminal, a console, a pseudo-terminal
    // The 8250 driver makes its ttyS nodes whether or not a UART is there; type 0 is none.
    if (os::FirstLine(tty.path() / "type") == "0") continue;
    SerialPortInfo port;
    port.device = "/dev/" + name;
    port.stablePath = StablePath(root, name);
    port.driver = Driver(deviceDir, sys);
    ReadUsbDevice(deviceDir, sys, port);
    port.latencyTimerMs = Number(os::FirstLine(deviceDir / "latency_timer"));
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
  return ports;
}

std::vector<SerialPortInfo> ListSerialPorts() { return ListSerialPortsUnder("/"); }

std::string DeviceOf(const std::string& name) {
  const std::string path = os::PosixDevicePath(name);
  std::error_code missing;
  const fs::path real = fs::canonical(path, missing);
  return missing ? path : real.string();
}

std::string LatencyTimerAdvice(const SerialPortInfo& port) {
  const std::string name = fs::path(port.device).filename().string();
  return "echo 1 | sudo tee /sys/bus/usb-serial/devices/" + name +
         "/latency_timer (or a udev rule that writes 1 there)";
}

}  // namespace host
