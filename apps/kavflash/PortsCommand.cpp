/*
 * Shows the machine's serial ports as text lines or a JSON array, and picks the port for a run
 * that names none. PrintPorts serves both the ports command and RunFlash, so its caller chooses
 * the streams: RunPorts keeps the list on stdout and the warnings on stderr, while RunFlash sends
 * both to stderr.
 */
#include "apps/kavflash/PortsCommand.h"

#include <algorithm>
#include <iostream>
#include <nlohmann/json.hpp>

#include "services/runs/ExitCodes.h"
#include "services/text/Catalog.h"
#include "services/text/JsonText.h"
#include "services/text/ShownText.h"

namespace {

// Above this an adapter holds every reply back for that long; 1 ms is the least.
constexpr int FastLatencyMs = 1;

// The port's line for a terminal: every field is outside text, set by drivers and by the
// adapter's own firmware.
std::string Line(const host::SerialPortInfo& port) {
  std::string line = ShownText(port.device);
  const auto add = [&line](const std::string& label, const std::string& value) {
    if (!value.empty()) line += "  " + label + ShownText(value);
  };
  add("", port.driver);
  if (port.IsUsb()) add("usb ", port.vendorId + ":" + port.productId);
  add("", port.manufacturer);
  add("", port.product);
  add("serial ", port.serialNumber);
  add("location ", port.location);
  add("", port.friendlyName);
  if (port.latencyTimerMs) add("latency ", std::to_string(*port.latencyTimerMs) + " ms");
  // The stable path goes on an indented line of its own under the port.
  if (!port.stablePath.empty()) line += "\n    " + ShownText(port.stablePath);
  return line;
}

// Every key is present for each port: text that is not known stays as the field holds it, and a
// missing latency timer becomes null rather than 0.
nlohmann::ordered_json Json(const host::SerialPortInfo& port) {
  return {{"device", port.device},
          {"stablePath", port.stablePath},
          {"driver", port.driver},
          {"vendorId", port.vendorId},
          {"productId", port.productId},
          {"manufacturer", port.manufacturer},
          {"product", port.product},
          {"serialNumber", port.serialNumber},
          {"location", port.location},
          {"friendlyName", port.friendlyName},
          {"latencyTimerMs", port.latencyTimerMs ? nlohmann::ordered_json(*port.latencyTimerMs)
                                                 : nlohmann::ordered_json()}};
}

}  // namespace

void PrintPorts(const std::vector<host::SerialPortInfo>& ports, bool json, std::ostream& out,
                std::ostream& warnings) {
  if (json) {
    // Made an array from the start, so that no ports print as [] and not as null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const host::SerialPortInfo& port : ports) list.push_back(Json(port));
    out << JsonText(list) << "\n";
  } else if (ports.empty()) {
    out << Localized("no serial ports found") << "\n";
  } else {
    for (const host::SerialPortInfo& port : ports) out << Line(port) << "\n";
  }
  for (const host::SerialPortInfo& port : ports) {
    // A port without a latency timer counts as 0 and is passed over, as is one at 1 ms; a timer of
    // 16 ms gets the warning. Past this test the optional holds a value, so it can be dereferenced
    // below.
    if (port.latencyTimerMs.value_or(0) <= FastLatencyMs) continue;
    warnings << ShownText(Localized("warning: the latency timer of {1} is {2} ms, which slows "
                                    "every exchange with the device; set it to 1 ms: {3}",
                                    {port.device, std::to_string(*port.latencyTimerMs),
                                     host::LatencyTimerAdvice(port)}))
             << "\n";
  }
}

int RunPorts(bool json) {
  PrintPorts(host::ListSerialPorts(), json, std::cout, std::cerr);
  return ExitSuccess;
}

std::optional<std::string> OnlyUsbPort(const std::vector<host::SerialPortInfo>& ports) {
  const auto usb = [](const host::SerialPortInfo& port) { return port.IsUsb(); };
  // None and several both give nothing, as a choice between two adapters would be a guess. With a
  // count of exactly one, the find_if below cannot return end().
  if (std::count_if(ports.begin(), ports.end(), usb) != 1) return std::nullopt;
  return std::find_if(ports.begin(), ports.end(), usb)->device;
}
