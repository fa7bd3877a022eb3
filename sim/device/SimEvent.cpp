/*
 * Writes an event as one line of JSON. EventToJson takes the kind's name from EventKindName and
 * passes the free text through JsonString; the value appears only for the kinds that use it, under
 * a key that depends on the kind.
 */
#include "sim/device/SimEvent.h"

#include <cstdio>

namespace sim {

const char* EventKindName(SimEventKind kind) {
  switch (kind) {
    case SimEventKind::SpeedChange:
      return "speed";
    case SimEventKind::Request:
      return "request";
    case SimEventKind::Reply:
      return "reply";
    case SimEventKind::Refused:
      return "refused";
    case SimEventKind::Erase:
      return "erase";
    case SimEventKind::BufferWrite:
      return "buffer";
    case SimEventKind::FlashWrite:
      return "write";
    case SimEventKind::Restart:
      return "restart";
    case SimEventKind::Unplug:
      return "unplug";
    case SimEventKind::UnitPlaced:
      return "placed";
    case SimEventKind::UnitRemoved:
      return "removed";
  }
  // Every enumerator has its case, so only a value from outside the enum gets here.
  return "unknown";
}

namespace {

// Bytes are not necessarily UTF-8, so everything outside printable ASCII becomes \u00XX.
std::string JsonString(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // Without the cast, a signed char holding 0xE9 would be negative and print as more than four
    // digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

std::string EventToJson(const SimEvent& event) {
  std::string out =
      "{\"t\":" + std::to_string(event.at) + ",\"event\":\"" + EventKindName(event.kind) + "\"";
  if (!event.text.empty()) out += ",\"text\":" + JsonString(event.text);
  if (event.kind == SimEventKind::SpeedChange) out += ",\"baud\":" + std::to_string(event.value);
  // A block written to address 256 at 5 ms reads {"t":5000,"event":"write","address":256}.
  if (event.kind == SimEventKind::FlashWrite) out += ",\"address\":" + std::to_string(event.value);
  if (event.kind == SimEventKind::UnitPlaced || event.kind == SimEventKind::UnitRemoved) {
    out += ",\"unit\":" + std::to_string(event.value);
  }
  return out + "}";
}

}  // namespace sim
