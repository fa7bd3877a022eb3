/*
 * Compiles a small regular expression into a state machine and matches serials against it. Parser
 * turns the text into a tree of Nodes, Builder turns the tree into states that refer to each other
 * by index, and Matches follows all possible states at once, one byte at a time. Nothing is
 * retried, so the work is bounded by the serial's length times the number of states. A pattern
 * must match the whole serial, and an empty pattern accepts any.
 */
#include "services/units/UnitPattern.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

namespace {

using State = UnitPattern::State;
using Set = std::bitset<256>;

// The pattern as a tree, before it becomes states.
struct Node {
  // Only Character uses `accepts`; only Repeat uses `least` and `most`, with the repeated node as
  // its one part. A Sequence with no parts matches empty text.
  enum class Kind { Character, Sequence, Choice, Repeat } kind = Kind::Sequence;
  Set accepts;
  std::vector<std::unique_ptr<Node>> parts;
  int least = 0;
  int most = -1;  // -1: no bound
};

constexpr int MostRepeats = 1000;

Set Range(unsigned char from, unsigned char to) {
  Set set;
  // The counter is wider than a byte: an unsigned char would wrap after 255 and never pass a `to`
  // of 255.
  for (unsigned c = from; c <= to; ++c) set.set(c);
  return set;
}

// \d \w \s and their capitals; nothing for another letter.
std::optional<Set> ShortClass(char letter) {
  Set set;
  switch (std::tolower(static_cast<unsigned char>(letter))) {
    case 'd':
      set = Range('0', '9');
      break;
    case 'w':
      set = Range('0', '9') | Range('A', 'Z') | Range('a', 'z');
      set.set('_');
      break;
    case 's':
      for (const char c : {' ', '\t', '\r', '\n', '\f', '\v'})
        set.set(static_cast<unsigned char>(c));
      break;
    default:
      return std::nullopt;
  }
  // The complement is over all 256 byte values, so \D also accepts the bytes of non-ASCII
  // characters.
  return std::isupper(static_cast<unsigned char>(letter)) ? ~set : set;
}

// Recursive descent: Choice calls Sequence, Sequence calls Repeated, Repeated calls Atom, and Atom
// calls Choice again for a group. `at_` is the next byte to read. Once `problem_` is set the loops
// stop and the nodes returned are only fillers, which Whole discards by refusing.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<std::unique_ptr<Node>> Whole() {
    // A leading ^ and a final $ are accepted but change nothing, since Matches always takes the
    // whole serial.
    if (Peek('^')) ++at_;
    std::unique_ptr<Node> node = Choice();
    if (at_ + 1 == text_.size() && text_[at_] == '$') ++at_;
    // Without a problem, Choice stops short of the end only at a ) that no group is waiting for,
    // once a final $ has been passed.
    if (problem_.empty() && at_ < text_.size()) problem_ = "a ) without its (";
    if (!problem_.empty()) return Refused(problem_);
    return node;
  }

 private:
  bool Peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  std::unique_ptr<Node> Fail(std::string problem) {
    // The first problem is kept, because callers may report their own while unwinding. Fail("")
    // relies on this: it only supplies a filler node after the real problem was recorded.
    if (problem_.empty()) problem_ = std::move(problem);
    return std::make_unique<Node>();
  }

  std::unique_ptr<Node> Choice() {
    auto choice = std::make_unique<Node>();
    choice->kind = Node::Kind::Choice;
    choice->parts.push_back(Sequence());
    while (problem_.empty() && Peek('|')) {
      ++at_;
      choice->parts.push_back(Sequence());
    }
    return choice;
  }

  std::unique_ptr<Node> Sequence() {
    auto sequence = std::make_unique<Node>();
    // Stops before | and ) so that Choice or the enclosing group can read them. An empty
    // alternative, as in "a|", becomes a Sequence with no parts.
    while (problem_.empty() && at_ < text_.size() && !Peek('|') && !Peek(')')) {
      if (Peek('$') && at_ + 1 == text_.size()) break;
      sequence->parts.push_back(Repeated());
    }
    return sequence;
  }

  std::unique_ptr<Node> Repeated() {
    std::unique_ptr<Node> node = Atom();
    // Each further mark wraps what came before: "a{2}{3}" is six of a, and "a+?" is an optional
    // a+, not a lazy one.
    while (problem_.empty() && at_ < text_.size()) {
      int least = 0;
      int most = -1;
      const char c = text_[at_];
      if (c == '*') {
        ++at_;
      } else if (c == '+') {
        least = 1;
        ++at_;
      } else if (c == '?') {
        most = 1;
        ++at_;
      } else if (c == '{') {
        ++at_;
        const std::optional<int> from = Number();
        if (!from) return Fail("a { without a count");
        least = most = *from;
        if (Peek(',')) {
          ++at_;
          // {3,} gives -1, no bound; {3,5} gives 5; -2 marks a missing number. If Number failed on
          // a count that is too large, its own message stands.
          most = Peek('}') ? -1 : Number().value_or(-2);
          if (most == -2) return Fail("a {n, without a count or }");
        }
        if (!Peek('}')) return Fail("a { without its }");
        ++at_;
        if (most != -1 && most < least) return Fail("a {n,m} with m below n");
      } else {
        break;
      }
      auto repeat = std::make_unique<Node>();
      repeat->kind = Node::Kind::Repeat;
      repeat->least = least;
      repeat->most = most;
      repeat->parts.push_back(std::move(node));
      node = std::move(repeat);
    }
    return node;
  }

  std::optional<int> Number() {
    int value = 0;
    const std::size_t from = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
      value = value * 10 + (text_[at_++] - '0');
      // Tested after every digit, so `value` never exceeds 10009 and cannot overflow however many
      // digits follow.
      if (value > MostRepeats) {
        Fail("a count above " + std::to_string(MostRepeats));
        return std::nullopt;
      }
    }
    if (at_ == from) return std::nullopt;
    return value;
  }

  std::unique_ptr<Node> Character(Set accepts) {
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::Character;
    node->accepts = accepts;
    return node;
  }

  // The set that the escape after a \ stands for.
  std::optional<Set> Escape() {
    if (at_ >= text_.size()) {
      Fail("a \\ at the end");
      return std::nullopt;
    }
    const char c = text_[at_++];
    if (const std::optional<Set> shorthand = ShortClass(c)) return shorthand;
    // Unknown letters and digits are refused, so \n or \1 is not quietly read as n or 1. Escaped
    // punctuation stands for itself.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      Fail(std::string("an unknown escape \\") + c);
      return std::nullopt;
    }
    return Range(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
  }

  std::unique_ptr<Node> Atom() {
    const char c = text_[at_++];
    switch (c) {
      case '(': {
        std::unique_ptr<Node> group = Choice();
        if (!Peek(')')) return Fail("a ( without its )");
        ++at_;
        return group;
      }
      case '[':
        return Class();
      case '.':
        // Accepts any one byte, line feed included; a character of several UTF-8 bytes needs as
        // many dots.
        return Character(~Set{});
      case '\\': {
        const std::optional<Set> set = Escape();
        return set ? Character(*set) : Fail("");
      }
      case '*':
      case '+':
      case '?':
      case '{':
        return Fail(std::string("a ") + c + " with nothing to repeat");
      case '^':
        return Fail("a ^ after the start");
      case '$':
        return Fail("a $ before the end");
      default:
        return Character(Range(static_cast<unsigned char>(c), static_cast<unsigned char>(c)));
    }
  }

  std::unique_ptr<Node> Class() {
    const bool negated = Peek('^');
    if (negated) ++at_;
    Set set;
    bool first = true;
    for (;; first = false) {
      if (at_ >= text_.size()) return Fail("a [ without its ]");
      // A ] in first place is a member, not the end: "[]a]" accepts ] and a.
      if (text_[at_] == ']' && !first) break;
      std::optional<Set> item;
      unsigned char low = static_cast<unsigned char>(text_[at_]);
      bool single = true;
      if (text_[at_] == '\\') {
        ++at_;
        item = Escape();
        if (!item) return Fail("");
        // An escape for several characters cannot begin a range, so the - in "[\d-x]" is an
        // ordinary member beside the digits and x.
        single = item->count() == 1;
        if (single) low = static_cast<unsigned char>(text_[at_ - 1]);
      } else {
        ++at_;
        item = Range(low, low);
      }
      // A - just before the closing ] is a member too: "[a-]" accepts a and -.
      if (single && Peek('-') && at_ + 1 < text_.size() && text_[at_ + 1] != ']') {
        ++at_;
        unsigned char high = static_cast<unsigned char>(text_[at_++]);
        if (high == '\\') {
          if (at_ >= text_.size()) return Fail("a \\ at the end");
          high = static_cast<unsigned char>(text_[at_++]);
        }
        if (high < low) return Fail("a range [x-y] with y before x");
        item = Range(low, high);
      }
      set |= *item;
    }
    ++at_;
    return Character(negated ? ~set : set);
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string problem_;
};

// Makes the states of `node` that lead on to the state `next`; returns the first.
class Builder {
 public:
  explicit Builder(std::vector<State>& states) : states_(states) {}

  // Builds from the end backwards, since a state must know the index it leads to. For "ab" with
  // the end at 0, b becomes state 1 leading to 0 and a becomes state 2 leading to 1; 2 is
  // returned.
  std::optional<int> Build(const Node& node, int next) {
    // Checked on every call, so that nested counts such as (a{1000}){1000} stop early instead of
    // filling memory. The limit can still be passed slightly, so Compile checks the final size.
    if (states_.size() > UnitPattern::MaxStates) return std::nullopt;
    switch (node.kind) {
      case Node::Kind::Character:
        return Add({State::Kind::Character, node.accepts, next, -1});
      case Node::Kind::Sequence:
        for (auto part = node.parts.rbegin(); part != node.parts.rend(); ++part) {
          const std::optional<int> first = Build(**part, next);
          if (!first) return std::nullopt;
          next = *first;
        }
        return next;
      case Node::Kind::Choice: {
        // All alternatives lead to the same `next`. Each Split joins one more of them to those
        // already built, so n alternatives take n - 1 Splits.
        std::optional<int> first = Build(*node.parts.back(), next);
        for (auto part = node.parts.rbegin() + 1; first && part != node.parts.rend(); ++part) {
          const std::optional<int> other = Build(**part, next);
          if (!other) return std::nullopt;
          first = Add({State::Kind::Split, {}, *other, *first});
        }
        return first;
      }
      case Node::Kind::Repeat:
        return Repeat(*node.parts.front(), node.least, node.most, next);
    }
    return std::nullopt;
  }

 private:
  std::optional<int> Repeat(const Node& part, int least, int most, int next) {
    if (most == -1) {
      // The loop state comes first because the body must lead back to it; its way into the body is
      // filled in once that index is known. It is reached by index, as adding states may move the
      // vector.
      const int loop = Add({State::Kind::Split, {}, -1, next});
      const std::optional<int> body = Build(part, loop);
      if (!body) return std::nullopt;
      states_[static_cast<std::size_t>(loop)].next = *body;
      next = loop;
    } else {
      // One Split per optional copy, which enters the copy or skips it. "a{2,4}" takes two Splits
      // and four Character states, six in all.
      for (int i = least; i < most; ++i) {
        const std::optional<int> body = Build(part, next);
        if (!body) return std::nullopt;
        next = Add({State::Kind::Split, {}, *body, next});
      }
    }
    // The required copies are built last and so are passed first in matching.
    for (int i = 0; i < least; ++i) {
      const std::optional<int> body = Build(part, next);
      if (!body) return std::nullopt;
      next = *body;
    }
    return next;
  }

  int Add(State state) {
    states_.push_back(state);
    return static_cast<int>(states_.size() - 1);
  }

  std::vector<State>& states_;
};

// Adds `state` and every state that it leads to on no character to `current`.
void Reach(const std::vector<State>& states, int state, std::vector<int>& current,
           std::vector<std::size_t>& seen, std::size_t step) {
  // An explicit stack, so long chains of Splits do not deepen the call stack.
  std::vector<int> pending{state};
  while (!pending.empty()) {
    const int at = pending.back();
    pending.pop_back();
    // Keeps `current` free of duplicates and ends cycles that read no character, as the nested
    // loops of "(a*)*" make. Storing the step number spares clearing `seen` for each character.
    if (seen[static_cast<std::size_t>(at)] == step) continue;
    seen[static_cast<std::size_t>(at)] = step;
    const State& here = states[static_cast<std::size_t>(at)];
    if (here.kind == State::Kind::Split) {
      pending.push_back(here.other);
      pending.push_back(here.next);
    } else {
      current.push_back(at);
    }
  }
}

}  // namespace

Result<UnitPattern> UnitPattern::Compile(const std::string& text) {
  UnitPattern pattern;
  pattern.text_ = text;
  // No states are made here; Matches must test for empty text before it uses any.
  if (text.empty()) return pattern;
  const auto refused = [&](const std::string& problem) {
    return Refused("the unit pattern " + text +
                   " is not a regular expression of the forms "
                   "kavflash takes: " +
                   problem);
  };
  Result<std::unique_ptr<Node>> tree = Parser(text).Whole();
  if (!tree) return refused(tree.Reason());
  // Must be added before Build runs, which is told to lead on to state 0.
  pattern.states_.push_back({});  // the end
  const std::optional<int> start = Builder(pattern.states_).Build(**tree, 0);
  if (!start || pattern.states_.size() > MaxStates) {
    return refused("it repeats so much that it would take more than " + std::to_string(MaxStates) +
                   " states");
  }
  pattern.start_ = *start;
  return pattern;
}

bool UnitPattern::Matches(std::string_view serial) const {
  if (text_.empty()) return true;
  std::vector<std::size_t> seen(states_.size(), 0);
  // Starts at 1, since 0 in `seen` means not reached yet.
  std::size_t step = 1;
  std::vector<int> current;
  Reach(states_, start_, current, seen, step);
  for (const char c : serial) {
    std::vector<int> following;
    ++step;
    for (const int at : current) {
      const State& here = states_[static_cast<std::size_t>(at)];
      // An End state takes no character, so a serial that goes on after a full match drops out
      // here: "AB" does not match the pattern "A".
      if (here.kind == State::Kind::Character && here.accepts.test(static_cast<unsigned char>(c))) {
        Reach(states_, here.next, following, seen, step);
      }
    }
    current = std::move(following);
    if (current.empty()) return false;
  }
  // The end counts only after the last byte. An empty serial matches when the end can be reached
  // without reading, as with "a*".
  return std::any_of(current.begin(), current.end(), [&](int at) {
    return states_[static_cast<std::size_t>(at)].kind == State::Kind::End;
  });
}
