#include "services/units/UnitPattern.h"

Result<UnitPattern> UnitPattern::Compile(const std::string& text) {
  UnitPattern pattern;
  pattern.text_ = text;
  if (text.empty()) return pattern;
  try {
    pattern.regex_ = std::make_shared<const std::regex>(text, std::regex::ECMAScript);
  } catch (const std::regex_error& error) {
    return Refused("the unit pattern " + text + " is not a regular expression: " + error.what());
  }
  return pattern;
}

bool UnitPattern::Matches(std::string_view serial) const {
  if (!regex_) return true;
  try {
    return std::regex_match(serial.begin(), serial.end(), *regex_);
  } catch (const std::regex_error&) {
    // The library gives up on a pattern that backtracks too far.
    return false;
  }
}
