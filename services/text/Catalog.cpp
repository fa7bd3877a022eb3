/*
 * Finds the Japanese for a message in two ways: by its pattern, when the caller still has it, or
 * by matching finished English text against the catalog's patterns to recover what filled the
 * places. Both ways translate the fill recursively, to a bounded depth, and put it into the
 * Japanese pattern through Filled. Text that matches no entry comes back in English. The shown
 * language is shared by the whole process; the parsed catalog is built on first use and then only
 * read.
 */
#include "services/text/Catalog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <optional>
#include <vector>

namespace {

constexpr CatalogEntry Japanese[] = {
#include "JaCatalog.inc"
};

// Atomic, so that one thread may set the language while others are making messages.
std::atomic<Language> shown{Language::English};

// Outside text that happens to read like a message is not taken apart for ever.
constexpr int DeepestMessage = 4;

// A pattern's text between its places, and the number of each place.
struct Pieces {
  std::vector<std::string_view> literals;  // one more than places
  std::vector<int> places;
};

// "cannot open {1}: {2}" gives the literals "cannot open ", ": " and "", and the places 1 and 2.
// The literals are views into `pattern`, whose characters must outlive the result.
Pieces PiecesOf(std::string_view pattern) {
  Pieces pieces;
  std::size_t from = 0;
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    if (pattern[at] != '{') continue;
    std::size_t end = at + 1;
    while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
    // A brace with no digits or no closing brace is ordinary text and stays in the literal around
    // it.
    if (end == at + 1 || end >= pattern.size() || pattern[end] != '}') continue;
    pieces.literals.push_back(pattern.substr(from, at - from));
    pieces.places.push_back(std::stoi(std::string(pattern.substr(at + 1, end - at - 1))));
    from = end + 1;
    at = end;
  }
  pieces.literals.push_back(pattern.substr(from));
  return pieces;
}

std::string Filled(std::string_view pattern, const std::vector<std::string>& fill) {
  const Pieces pieces = PiecesOf(pattern);
  std::string text(pieces.literals[0]);
  for (std::size_t i = 0; i < pieces.places.size(); ++i) {
    const std::size_t place = static_cast<std::size_t>(pieces.places[i]);
    // Places count from 1; a number with nothing to fill it adds nothing.
    if (place >= 1 && place <= fill.size()) text += fill[place - 1];
    text += pieces.literals[i + 1];
  }
  return text;
}

// What fills the places of `pattern` in `text`, by place number; nothing when `text` was not
// made from it. Each literal is taken at its first occurrence, the last at the end.
std::optional<std::vector<std::string>> FillOf(std::string_view text, const Pieces& pieces) {
  const std::vector<std::string_view>& literals = pieces.literals;
  if (!text.starts_with(literals.front())) return std::nullopt;
  if (pieces.places.empty()) {
    if (text.size() != literals.front().size()) return std::nullopt;
    return std::vector<std::string>();
  }
  std::size_t at = literals.front().size();
  int most = 0;
  for (const int place : pieces.places) most = std::max(most, place);
  // Sized by the highest number, not by how many places there are, since a pattern may number its
  // places in any order.
  std::vector<std::string> fill(static_cast<std::size_t>(most));
  for (std::size_t i = 0; i < pieces.places.size(); ++i) {
    const std::string_view next = literals[i + 1];
    std::size_t found;
    if (i + 1 == pieces.places.size()) {
      // The size test keeps the last literal from overlapping text already matched. An empty last
      // literal ends every text, so the last place then takes all that is left.
      if (text.size() < at + next.size() || !text.ends_with(next)) return std::nullopt;
      found = text.size() - next.size();
    } else {
      // No later occurrence is tried: "{1}: {2}" on "a: b: c" gives "a" and "b: c".
      found = text.find(next, at);
      if (found == std::string_view::npos) return std::nullopt;
    }
    fill[static_cast<std::size_t>(pieces.places[i]) - 1] = std::string(text.substr(at, found - at));
    at = found + next.size();
  }
  return fill;
}

std::size_t LiteralLength(const Pieces& pieces) {
  std::size_t length = 0;
  for (const std::string_view literal : pieces.literals) length += literal.size();
  return length;
}

// The catalog's English taken apart once: a text is matched against every message.
struct Parsed {
  const CatalogEntry* entry;
  Pieces pieces;
  std::size_t literalLength;
};

const std::vector<Parsed>& ParsedCatalog() {
  // Built once, even if threads arrive together. The entry pointers and literals refer to the
  // catalog compiled in, so they stay valid.
  static const std::vector<Parsed> parsed = [] {
    std::vector<Parsed> all;
    for (const CatalogEntry& entry : Japanese) {
      Pieces pieces = PiecesOf(entry.english);
      const std::size_t length = LiteralLength(pieces);
      all.push_back({&entry, std::move(pieces), length});
    }
    return all;
  }();
  return parsed;
}

std::string TranslatedAt(std::string_view text, Language language, int depth);

std::vector<std::string> FillTranslated(std::vector<std::string> fill, Language language,
                                        int depth) {
  for (std::string& part : fill) part = TranslatedAt(part, language, depth + 1);
  return fill;
}

std::string TranslatedAt(std::string_view text, Language language, int depth) {
  // Callers start at depth 0 and each fill goes one deeper, so a part at depth 5 is returned as it
  // is.
  if (language == Language::English || depth > DeepestMessage || text.empty()) {
    return std::string(text);
  }
  // The message that keeps the most of the text as its own words.
  const CatalogEntry* best = nullptr;
  std::vector<std::string> bestFill;
  std::size_t bestLength = 0;
  for (const Parsed& message : ParsedCatalog()) {
    // Equal lengths keep the earlier entry. A text that fits both "{1}: {2}" (2 bytes of its own)
    // and "cannot open {1}: {2}" (14) is taken as the second, whichever comes first.
    if (best != nullptr && message.literalLength <= bestLength) continue;
    if (std::optional<std::vector<std::string>> fill = FillOf(text, message.pieces)) {
      best = message.entry;
      bestFill = std::move(*fill);
      bestLength = message.literalLength;
    }
  }
  if (best == nullptr) return std::string(text);
  return Filled(best->japanese, FillTranslated(std::move(bestFill), language, depth));
}

// Compares the unfilled pattern exactly, places included; null sends Localized back to English.
const CatalogEntry* EntryOf(std::string_view pattern) {
  for (const CatalogEntry& entry : Japanese) {
    if (entry.english == pattern) return &entry;
  }
  return nullptr;
}

}  // namespace

void SetShownLanguage(Language language) { shown = language; }

Language ShownLanguage() { return shown; }

std::string Message(std::string_view pattern, std::initializer_list<std::string_view> fill) {
  return Filled(pattern, std::vector<std::string>(fill.begin(), fill.end()));
}

std::string Localized(std::string_view pattern, std::initializer_list<std::string_view> fill) {
  const Language language = ShownLanguage();
  const CatalogEntry* entry = language == Language::Japanese ? EntryOf(pattern) : nullptr;
  if (entry == nullptr) return Message(pattern, fill);
  return Filled(entry->japanese,
                FillTranslated(std::vector<std::string>(fill.begin(), fill.end()), language, 0));
}

std::string InLanguage(std::string_view text, Language language) {
  return TranslatedAt(text, language, 0);
}

std::string Translated(std::string_view text) { return InLanguage(text, ShownLanguage()); }

std::span<const CatalogEntry> JapaneseCatalog() { return Japanese; }
