#include "services/text/ShownText.h"

#include <cstdio>

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

struct Character {
  char32_t code = 0;
  std::size_t length = 1;
  bool valid = false;
};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-8 character at `at`. Overlong forms, surrogates and code points past U+10FFFF
// are not UTF-8; an invalid lead or sequence counts as one invalid byte.
Character Decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {lead, 1, true};
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || at + length > text.size()) return {};
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[at + i]);
    if (!IsContinuation(byte)) return {};
    code = (code << 6) | (byte & 0x3F);
  }
  constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < Least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length, true};
}

// Code points that steer a terminal or the order in which it shows what follows.
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Code points of East Asian wide and fullwidth characters, which take two columns.
bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsHexDigits(std::string_view text, std::size_t at, std::size_t count) {
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The next unit of shown text that a cut must keep whole: a written-out control, or one
// character. Its length in bytes and its columns.
std::pair<std::size_t, std::size_t> NextUnit(std::string_view shown, std::size_t at) {
  if (shown[at] == '\\' && at + 1 < shown.size()) {
    if (shown[at + 1] == 'x' && IsHexDigits(shown, at + 2, 2)) return {4, 4};
    if (shown[at + 1] == 'u' && IsHexDigits(shown, at + 2, 4)) return {6, 6};
  }
  const Character character = Decode(shown, at);
  return {character.length, character.valid && IsWide(character.code) ? 2 : 1};
}

// `text` with every control written out by `writeOut` and every byte that is not UTF-8 as
// U+FFFD.
template <typename WriteOut>
std::string WithControlsWrittenOut(std::string_view text, WriteOut writeOut) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Character character = Decode(text, at);
    if (!character.valid) {
      shown += Replacement;
    } else if (IsControl(character.code)) {
      char written[8];
      writeOut(written, static_cast<unsigned>(character.code));
      shown += written;
    } else {
      shown.append(text, at, character.length);
    }
    at += character.length;
  }
  return shown;
}

}  // namespace

std::string ShownText(std::string_view text) {
  return WithControlsWrittenOut(text, [](char(&written)[8], unsigned code) {
    std::snprintf(written, sizeof written, code < 0x80 ? "\\x%02X" : "\\u%04X", code);
  });
}

std::string JsonControlsEscaped(std::string_view json) {
  // Lower-case hex, as the JSON writer escapes C0.
  return WithControlsWrittenOut(json, [](char(&written)[8], unsigned code) {
    std::snprintf(written, sizeof written, "\\u%04x", code);
  });
}

std::size_t DisplayWidth(std::string_view shown) {
  std::size_t columns = 0;
  for (std::size_t at = 0; at < shown.size();) {
    const auto [length, width] = NextUnit(shown, at);
    at += length;
    columns += width;
  }
  return columns;
}

std::string CutToWidth(std::string_view shown, std::size_t columns) {
  std::size_t used = 0, at = 0;
  while (at < shown.size()) {
    const auto [length, width] = NextUnit(shown, at);
    if (used + width > columns) break;
    used += width;
    at += length;
  }
  return std::string(shown.substr(0, at));
}
