#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "services/result/Result.h"

// What a job says its units' serials look like: a regular expression that must match the
// whole serial, "KAV60-[0-9]{8}". Its forms: literal characters; . for any; classes [A-Z0-9_]
// and [^-], \d \w \s and their capitals; groups ( ) and alternatives |; the repeats * + ?
// {n} {n,} {n,m}; a \ before any other punctuation for itself; ^ at the start and $ at the
// end, which a whole match needs anyway. No back-references: a pattern is matched in a time
// that grows only with its length times the serial's, however it is written, so that no job
// can hold a bench on a scan.
// An empty pattern takes every serial.
class UnitPattern {
 public:
  UnitPattern() = default;
  // Refused, saying what is wrong, for a pattern that is none of the forms, or one that
  // repeats so much that it would make more than MaxStates states.
  static Result<UnitPattern> Compile(const std::string& text);

  const std::string& Text() const { return text_; }
  bool Empty() const { return text_.empty(); }
  // Whether `serial` is matched whole.
  bool Matches(std::string_view serial) const;

  static constexpr std::size_t MaxStates = 10000;

  // One state of the automaton: a character of `accepts` leads to `next`; a split leads to
  // both `next` and `other` on no character; the end matches.
  struct State {
    enum class Kind { Character, Split, End } kind = Kind::End;
    std::bitset<256> accepts;
    int next = -1;
    int other = -1;
  };

 private:
  std::string text_;
  std::vector<State> states_;
  int start_ = -1;
};
