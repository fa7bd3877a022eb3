/*
 * Works on the text alone, so a port that is not present gets the same form: "\\.\com3" becomes
 * "COM3".
 */
#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/host/PortList.h"

namespace host {

std::string WindowsDeviceName(const std::string& name) {
  constexpr std::string_view DevicePrefix = "\\\\.\\";
  std::string device = name.starts_with(DevicePrefix) ? name.substr(DevicePrefix.size()) : name;
  // Unsigned, since toupper is undefined for most negative values.
  std::transform(device.begin(), device.end(), device.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return device;
}

}  // namespace host
