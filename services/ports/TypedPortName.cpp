/*
 * Brings the spellings of a COM port to one form by narrowing full-width characters, trimming what
 * surrounds the name and then checking for "COM" and digits. A name that fails a check is returned
 * exactly as typed, not in its narrowed or trimmed form.
 */
#include "services/ports/TypedPortName.h"

#include <cctype>
#include <string_view>

namespace {

// Full-width forms of ASCII (U+FF01 to U+FF5E) and the ideographic space, as ASCII; other
// text as it is.
std::string Narrowed(const std::string& text) {
  std::string narrow;
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    if (at + 2 < text.size() && byte(0) == 0xEF && (byte(1) == 0xBC || byte(1) == 0xBD) &&
        byte(2) >= 0x80 && byte(2) <= 0xBF) {
      // Rebuilds the code point from its UTF-8 bytes: EF BC A3 gives 0xFF23, and less 0xFEE0 that
      // is 0x43, "C". Lead bytes EF BD start 0x40 higher.
      const unsigned code = 0xFF00u + (byte(1) == 0xBD ? 0x40u : 0u) + (byte(2) - 0x80u);
      if (code >= 0xFF01 && code <= 0xFF5E) {
        narrow += static_cast<char>(code - 0xFEE0);
        at += 3;
        continue;
      }
    }
    if (at + 2 < text.size() && byte(0) == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) {
      narrow += ' ';
      at += 3;
      continue;
    }
    narrow += text[at++];
  }
  return narrow;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string TypedPortName(const std::string& typed) {
  std::string_view name;
  // `name` is a view into this string, so it must outlive every trim below.
  const std::string narrow = Narrowed(typed);
  name = narrow;
  while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
  constexpr std::string_view DevicePrefix = "\\\\.\\";
  if (name.starts_with(DevicePrefix)) name.remove_prefix(DevicePrefix.size());
  if (name.ends_with(':')) name.remove_suffix(1);
  // "COM" without a digit is too short to be a port.
  if (name.size() < 4) return typed;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return typed;
  }
  std::string_view number = name.substr(3);
  for (const char c : number) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return typed;
  }
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  // The loop above leaves the last digit, so "com007" becomes "COM7" and "COM00" becomes "COM0".
  return "COM" + std::string(number);
}
