// The COM ports of the Ports device class, from SetupAPI; the port name and an FTDI
// adapter's latency timer are values of each device's registry key. An adapter's serial
// number and location belong to its USB device, which is the port itself (usbser) or a
// node above it (an FTDI port under the FTDI bus driver, a function of a composite device).

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <algorithm>

#include "platform/host/PortList.h"
#include "platform/os/WideText.h"

namespace host {

namespace {

// GUID_DEVCLASS_PORTS: serial and parallel ports.
constexpr GUID PortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Wide: a Japanese Windows names its ports in Japanese ("USB シリアル ポート").
std::string Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  wchar_t buffer[512] = {};
  if (::SetupDiGetDeviceRegistryPropertyW(set, &device, property, nullptr,
                                          reinterpret_cast<BYTE*>(buffer),
                                          sizeof buffer - sizeof buffer[0], nullptr) == 0) {
    return {};
  }
  return os::WideToUtf8(buffer);  // a multi-string (hardware ids) gives its first entry
}

// The four hex digits after `key` ("VID_") in a hardware id.
std::string IdAfter(const std::string& hardwareId, const char* key) {
  const std::size_t at = hardwareId.find(key);
  if (at == std::string::npos || at + 4 + 4 > hardwareId.size()) return {};
  std::string id = hardwareId.substr(at + 4, 4);
  std::transform(id.begin(), id.end(), id.begin(),
                 [](char c) { return static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c); });
  return id;
}

void ReadKey(HDEVINFO set, SP_DEVINFO_DATA& device, SerialPortInfo& port) {
  const HKEY key = ::SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return;
  char name[64] = {};
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  if (::RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
          ERROR_SUCCESS &&
      type == REG_SZ) {
    port.device = name;
  }
  DWORD latency = 0;
  size = sizeof latency;
  if (::RegQueryValueExA(key, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&latency),
                         &size) == ERROR_SUCCESS &&
      type == REG_DWORD) {
    port.latencyTimerMs = static_cast<int>(latency);
  }
  ::RegCloseKey(key);
}

// The USB device at or above `node`, with its instance id ("USB\VID_0403&PID_6001\A12345").
bool FindUsbDevice(DEVINST node, DEVINST& usb, std::string& instance) {
  for (int depth = 0; depth < 4; ++depth) {
    char id[MAX_DEVICE_ID_LEN] = {};
    if (::CM_Get_Device_IDA(node, id, sizeof id, 0) != CR_SUCCESS) return false;
    instance = id;
    if (instance.starts_with("USB\\") && instance.find("&MI_") == std::string::npos) {
      usb = node;
      return true;
    }
    if (::CM_Get_Parent(&node, node, 0) != CR_SUCCESS) return false;
  }
  return false;
}

void ReadUsbDevice(DEVINST port, SerialPortInfo& info) {
  DEVINST usb = 0;
  std::string instance;
  if (!FindUsbDevice(port, usb, instance)) return;
  // The last part is the device's serial number; Windows makes one up, with "&" in it,
  // for a device that has none.
  const std::string last = instance.substr(instance.rfind('\\') + 1);
  if (last.find('&') == std::string::npos) info.serialNumber = last;
  char paths[1024] = {};
  ULONG size = sizeof paths - 2;
  if (::CM_Get_DevNode_Registry_PropertyA(usb, CM_DRP_LOCATION_PATHS, nullptr, paths, &size, 0) ==
      CR_SUCCESS) {
    info.location = paths;  // the first of the multi-string: the one through the PCI root
  }
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
  const HDEVINFO set = ::SetupDiGetClassDevsA(&PortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return ports;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; ::SetupDiEnumDeviceInfo(set, index, &device) != 0; ++index) {
    SerialPortInfo port;
    ReadKey(set, device, port);
    if (!port.device.starts_with("COM")) continue;  // a printer port
    port.friendlyName = Property(set, device, SPDRP_FRIENDLYNAME);
    port.manufacturer = Property(set, device, SPDRP_MFG);
    port.driver = Property(set, device, SPDRP_SERVICE);
    const std::string hardwareId = Property(set, device, SPDRP_HARDWAREID);
    port.vendorId = IdAfter(hardwareId, "VID_");
    port.productId = IdAfter(hardwareId, "PID_");
    if (port.IsUsb()) ReadUsbDevice(device.DevInst, port);
    ports.push_back(std::move(port));
  }
  ::SetupDiDestroyDeviceInfoList(set);
  // COM10 after COM9.
  std::sort(ports.begin(), ports.end(), [](const SerialPortInfo& a, const SerialPortInfo& b) {
    return a.device.size() != b.device.size() ? a.device.size() < b.device.size()
                                              : a.device < b.device;
  });
  return ports;
}

std::string DeviceOf(const std::string& name) { return WindowsDeviceName(name); }

std::string LatencyTimerAdvice(const SerialPortInfo& port) {
  return "Device Manager > Ports (COM & LPT) > " + port.device +
         " > Properties > Port Settings > Advanced > Latency Timer: 1";
}

}  // namespace host
