/*
 * Turns a port name given by a person into the device to open, and refuses names that match no
 * port, several ports or the same port twice. A device name only has its spelling evened out,
 * while a name with a serial or location key is matched against the ports present. ResolvePort
 * builds on LookUpPort and adds the port's list entry; CheckStationPorts runs ResolvePort over a
 * whole set and looks for clashes.
 */
#include "services/ports/PortLookup.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "services/ports/TypedPortName.h"
#include "services/text/Catalog.h"

namespace {

constexpr std::string_view SerialKey = "serial=";
constexpr std::string_view LocationKey = "location=";

// The cast matters: std::tolower is undefined for a negative char, which a byte of UTF-8 text can
// be.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool SameText(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

bool HasKey(const std::string& named, std::string_view key) {
  return named.size() >= key.size() && SameText(std::string_view(named).substr(0, key.size()), key);
}

// Folds with the same Lower as SameText, so two names get one map key exactly when SameText calls
// them equal.
std::string Folded(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), Lower);
  return text;
}

}  // namespace

bool NamesAdapter(const std::string& named) {
  return HasKey(named, SerialKey) || HasKey(named, LocationKey);
}

Result<> CheckPortName(const std::string& named) {
  if (SameText(named, SerialKey)) {
    return Refused(Message("serial= needs the adapter's serial number after it"));
  }
  if (SameText(named, LocationKey)) {
    return Refused(Message("location= needs the adapter's USB location after it"));
  }
  return {};
}

Result<std::string> LookUpPort(const std::string& named, const PresentPorts& present) {
  if (!NamesAdapter(named)) return TypedPortName(named);
  const bool bySerial = HasKey(named, SerialKey);
  // A view into `named`, without its key: "serial=FT4AB12" loses 7 characters and leaves
  // "FT4AB12".
  const std::string_view wanted =
      std::string_view(named).substr(bySerial ? SerialKey.size() : LocationKey.size());
  std::vector<std::string> matches;
  for (const host::SerialPortInfo& port : present()) {
    const std::string& value = bySerial ? port.serialNumber : port.location;
    // A port that reports no serial number or location is passed over, or a bare key would match
    // it.
    if (!value.empty() && SameText(value, wanted)) matches.push_back(port.device);
  }
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    return Refused(
        bySerial ? Message("no USB serial adapter with serial number {1} is plugged in", {wanted})
                 : Message("no USB serial adapter is plugged in at location {1}", {wanted}));
  }
  std::string devices;
  for (const std::string& device : matches) devices += (devices.empty() ? "" : ", ") + device;
  return Refused(Message("{1} serial ports match {2} ({3}); name one of them by its device",
                         {std::to_string(matches.size()), named, devices}));
}

Result<ResolvedPort> ResolvePort(const std::string& named, const PresentPorts& present) {
  if (Result<> name = CheckPortName(named); !name) return name.WhyNot();
  // The ports are listed once, so the device found and the entry attached to it come from the same
  // moment.
  const std::vector<host::SerialPortInfo> ports = present();
  const Result<std::string> device = LookUpPort(named, [&ports] { return ports; });
  if (!device) return device.WhyNot();
  ResolvedPort resolved{host::DeviceOf(*device), {}};
  for (const host::SerialPortInfo& port : ports) {
    // Both sides go through DeviceOf, so a link and the listed device can meet.
    if (host::DeviceOf(port.device) != resolved.device) continue;
    resolved.listed = port;
    break;
  }
  return resolved;
}

Result<> CheckStationPorts(const std::vector<std::string>& ports, bool adaptersMayCome,
                           const PresentPorts& present) {
  std::map<std::string, std::string> adapters;  // the name folded, as given
  for (const std::string& port : ports) {
    if (!NamesAdapter(port)) continue;
    // emplace keeps the earlier entry, which the refusal then quotes as it was given. This needs
    // no port list, so it also catches an adapter that is not plugged in.
    if (const auto [other, fresh] = adapters.emplace(Folded(port), port); !fresh) {
      return Refused(Message("ports {1} and {2} name the same adapter", {other->second, port}));
    }
  }
  const std::vector<host::SerialPortInfo> listed = present();
  // Every name is resolved against this one list, so a port plugged in or out midway cannot skew
  // the comparison.
  const PresentPorts now = [&listed] { return listed; };
  std::map<std::string, std::string> devices;  // the device, the name that came to it
  for (const std::string& port : ports) {
    const Result<ResolvedPort> resolved = ResolvePort(port, now);
    if (!resolved) {
      if (adaptersMayCome) continue;
      return Refused(Message("port {1}: {2}", {port, resolved.Reason()}));
    }
    // Catches different names of one port, such as "COM5" and the serial number of the adapter
    // that is COM5.
    if (const auto [other, fresh] = devices.emplace(resolved->device, port); !fresh) {
      return Refused(
          Message("ports {1} and {2} are both {3}", {other->second, port, resolved->device}));
    }
  }
  return {};
}
