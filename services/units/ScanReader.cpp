#include "services/units/ScanReader.h"

#include "services/units/UnitSerial.h"

namespace {

// One line, its end left off; nothing when the input ended before any byte of it.
std::optional<std::string> ReadLine(std::istream& in, std::size_t keep) {
  std::string line;
  bool any = false;
  for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
    any = true;
    // Not waiting for an LF after a CR: a scanner that sends CR alone would hold its unit
    // until the next scan. The LF of a CR LF then ends an empty line, passed over.
    if (c == '\n' || c == '\r') return line;
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  }
  if (!any) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> ReadScan(std::istream& in, std::size_t keep) {
  for (std::optional<std::string> line; (line = ReadLine(in, keep));) {
    if (!TrimScan(*line).empty()) return line;
  }
  return std::nullopt;
}
