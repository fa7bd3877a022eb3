/*
 * Turns the raw line of a scan into a serial, or into a refusal that quotes it. CheckSerial trims
 * first, so the later checks, the length and the quoted text see the serial without its
 * surroundings. The checks run in the order emptiness, bytes, length, pattern, and the first to
 * fail decides the message.
 */
#include "services/units/UnitSerial.h"

#include <algorithm>

#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

// More than a serial, and short enough for a line beside its reason.
constexpr std::size_t ShownColumns = MaxSerialLength + 16;

bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7e; }

}  // namespace

std::string_view TrimScan(std::string_view scan) {
  const auto around = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!scan.empty() && around(scan.front())) scan.remove_prefix(1);
  while (!scan.empty() && around(scan.back())) scan.remove_suffix(1);
  return scan;
}

std::string ShownScan(std::string_view scan) {
  const std::string shown = ShownText(scan);
  const std::string cut = CutToWidth(shown, ShownColumns);
  // Comparing sizes tells whether something was cut off; only then do the dots follow, added after
  // the cut to ShownColumns.
  return "\"" + cut + (cut.size() < shown.size() ? "..." : "") + "\"";
}

Result<std::string> CheckSerial(std::string_view scan, const UnitPattern& pattern) {
  const std::string_view serial = TrimScan(scan);
  if (serial.empty()) return Refused(Message("the serial is empty"));
  const auto bytes = [&](auto test) { return std::any_of(serial.begin(), serial.end(), test); };
  // This test comes first because bytes from 0x80 up fail Printable as well and would otherwise be
  // reported as control characters.
  if (bytes([](unsigned char c) { return c >= 0x80; })) {
    return Refused(
        Message("the serial {1} holds characters other than ASCII (is an input method "
                "on?)",
                {ShownScan(serial)}));
  }
  if (bytes([](unsigned char c) { return !Printable(c); })) {
    return Refused(Message("the serial {1} holds a control character", {ShownScan(serial)}));
  }
  if (serial.size() > MaxSerialLength) {
    return Refused(Message("the serial {1} is longer than {2} characters",
                           {ShownScan(serial), std::to_string(MaxSerialLength)}));
  }
  if (!pattern.Matches(serial)) {
    return Refused(Message("the serial {1} does not match the job's unit pattern {2}",
                           {ShownScan(serial), pattern.Text()}));
  }
  return std::string(serial);
}
