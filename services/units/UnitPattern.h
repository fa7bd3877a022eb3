#pragma once

#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "services/result/Result.h"

// What a job says its units' serials look like: an ECMAScript regular expression that must
// match the whole serial, "KAV60-[0-9]{8}". An empty pattern takes every serial.
class UnitPattern {
 public:
  UnitPattern() = default;
  // Refused, with the library's words, for a pattern that is not a regular expression.
  static Result<UnitPattern> Compile(const std::string& text);

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  // Whether `serial` is matched whole; a serial too hard to match is not matched.
  bool Matches(std::string_view serial) const;

 private:
  std::string text_;
  std::shared_ptr<const std::regex> regex_;
};
