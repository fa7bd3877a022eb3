#include "ports/PortLookup.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view SerialKey = "serial=";
constexpr std::string_view LocationKey = "location=";

bool SameText(const std::string& a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

bool NamesAdapter(const std::string& named) {
  return named.starts_with(SerialKey) || named.starts_with(LocationKey);
}

std::string PortNameProblem(const std::string& named) {
  if (named == SerialKey) return "serial= needs the adapter's serial number after it";
  if (named == LocationKey) return "location= needs the adapter's USB location after it";
  return {};
}

PortLookup LookUpPort(const std::string& named, const PresentPorts& present) {
  if (!NamesAdapter(named)) return {named, {}};
  const bool bySerial = named.starts_with(SerialKey);
  const std::string_view wanted =
      std::string_view(named).substr(bySerial ? SerialKey.size() : LocationKey.size());
  std::vector<std::string> matches;
  for (const host::SerialPortInfo& port : present()) {
    const std::string& value = bySerial ? port.serialNumber : port.location;
    if (!value.empty() && SameText(value, wanted)) matches.push_back(port.device);
  }
  if (matches.size() == 1) return {matches.front(), {}};
  if (matches.empty()) {
    return {{},
            bySerial ? "no USB serial adapter with serial number " + std::string(wanted) +
                           " is plugged in"
                     : "no USB serial adapter is plugged in at location " + std::string(wanted)};
  }
  std::string devices;
  for (const std::string& device : matches) devices += (devices.empty() ? "" : ", ") + device;
  return {{},
          std::to_string(matches.size()) + " serial ports match " + named + " (" + devices +
              "); name one of them by its device"};
}
