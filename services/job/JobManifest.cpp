/*
 * Parses a manifest's JSON strictly into a JobManifest, refusing what it does not know. One table
 * drives the text keys: the unknown-key test and the copying loop both walk it, while the serial
 * place is an object with its own reader. Structure is checked first, then key names, then types,
 * and last the name, image and hash values. Whether the pattern compiles and the place fits the
 * image is left to CheckJob.
 */
#include "services/job/JobManifest.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace {

struct Key {
  const char* name;
  std::string JobManifest::*field;
  bool required;
};

// A new text key needs a row here and a member in JobManifest. An optional key that is left out
// keeps its field empty, the same as one given as "".
constexpr Key Keys[] = {
    {"name", &JobManifest::name, true},
    {"image", &JobManifest::image, true},
    {"sha256", &JobManifest::sha256, true},
    {"versionAfter", &JobManifest::versionAfter, false},
    {"unitPattern", &JobManifest::unitPattern, false},
    {"notes", &JobManifest::notes, false},
};

std::string Quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

constexpr const char* PlaceKey = "unitSerialPlace";

// The place of "unitSerialPlace": an object of a whole "offset" and "length" and perhaps a
// "pad" of one ASCII character.
Result<SerialPlace> ReadSerialPlace(const nlohmann::json& json) {
  const std::string shown = Quoted(PlaceKey);
  if (!json.is_object()) return Refused("the manifest's " + shown + " is not an object");
  SerialPlace place;
  for (const auto& [name, value] : json.items()) {
    if (name == "offset" || name == "length") {
      // The parser stores negative numbers and fractions as other types, so -1 and 1.0 are
      // refused. The bound is tested before the cast: 4294967295 passes, while 4294967296 is
      // refused rather than cut to 0.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xffffffffu) {
        return Refused("the manifest's " + shown + (name == "offset" ? " has an " : " has a ") +
                       Quoted(name) + " that is not a whole number from 0");
      }
      (name == "offset" ? place.offset : place.length) =
          static_cast<std::uint32_t>(value.get<std::uint64_t>());
    } else if (name == "pad") {
      // The size counts UTF-8 bytes, so "é" has two and is refused. It is tested first because an
      // empty text has no character to look at.
      if (!value.is_string() || value.get<std::string>().size() != 1 ||
          static_cast<unsigned char>(value.get<std::string>()[0]) >= 0x80) {
        return Refused("the manifest's " + shown +
                       " has a \"pad\" that is not one ASCII "
                       "character");
      }
      place.pad = value.get<std::string>()[0];
    } else {
      return Refused("the manifest's " + shown + " has an unknown key " + Quoted(name));
    }
  }
  // Looked for after the loop, as a key left out would otherwise pass with the place's initial
  // value.
  if (!json.contains("offset") || !json.contains("length")) {
    return Refused("the manifest's " + shown + " needs an \"offset\" and a \"length\"");
  }
  return place;
}

// A file name of the job's own folder only: no folder of any system, no drive, no stream.
bool PlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool Sha256Digits(std::string_view text) {
  // Upper case is refused because CheckJob compares the digits as plain text.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

Result<JobManifest> ReadJobManifest(std::string_view text) {
  // A key given twice would show a reader one value and the program another.
  std::string twice;
  std::set<std::string> seen;
  const nlohmann::json::parser_callback_t keys = [&](int depth, nlohmann::json::parse_event_t event,
                                                     nlohmann::json& parsed) {
    // The parsed object keeps one value per key, so a repeat must be caught during parsing. Depth
    // 1 is the manifest's own object, and the first repeated name is kept for the message.
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !seen.insert(parsed.get<std::string>()).second && twice.empty()) {
      twice = parsed.get<std::string>();
    }
    return true;
  };
  // The false turns exceptions off: bad text comes back as a discarded value instead.
  const nlohmann::json json = nlohmann::json::parse(text, keys, false);
  if (json.is_discarded()) return Refused("the manifest is not UTF-8 JSON");
  if (!json.is_object()) return Refused("the manifest is not a JSON object");
  if (!twice.empty()) return Refused("the manifest gives the key " + Quoted(twice) + " twice");
  for (const auto& item : json.items()) {
    const std::string& name = item.key();
    if (name != PlaceKey && std::none_of(std::begin(Keys), std::end(Keys),
                                         [&](const Key& key) { return name == key.name; })) {
      return Refused("the manifest has an unknown key " + Quoted(name));
    }
  }
  JobManifest manifest;
  for (const Key& key : Keys) {
    const auto found = json.find(key.name);
    if (found == json.end()) {
      if (key.required) return Refused("the manifest has no key " + Quoted(key.name));
      continue;
    }
    if (!found->is_string())
      return Refused("the manifest's " + Quoted(key.name) + " is not a text");
    manifest.*key.field = found->get<std::string>();
  }
  if (const auto place = json.find(PlaceKey); place != json.end()) {
    Result<SerialPlace> read = ReadSerialPlace(*place);
    if (!read) return read.WhyNot();
    manifest.unitSerialPlace = *read;
  }
  // A required key may still hold an empty text, as the loop above tests only presence and type.
  if (manifest.name.empty()) return Refused("the manifest's \"name\" is empty");
  if (!PlainFileName(manifest.image)) {
    return Refused("the manifest's \"image\" is not a file name in the job's own folder");
  }
  if (!Sha256Digits(manifest.sha256)) {
    return Refused("the manifest's \"sha256\" is not 64 lower-case hex digits");
  }
  return manifest;
}
