#include "platform/host/ConsoleControls.h"

namespace host {

namespace {

constexpr std::string_view Introducer = "\x1b[";

// The control at the start of `text`, with how many bytes it takes; none when `text` starts
// with no control of ours.
bool ReadControl(std::string_view text, ConsoleStep& step, std::size_t& length) {
  if (!text.starts_with(Introducer)) return false;
  std::size_t at = Introducer.size();
  int number = -1;
  // More than four digits is no line count of ours.
  while (at < text.size() && at < Introducer.size() + 4 && text[at] >= '0' && text[at] <= '9') {
    number = (number < 0 ? 0 : number * 10) + (text[at] - '0');
    ++at;
  }
  if (at >= text.size()) return false;
  if (text[at] == 'A') {
    step = {ConsoleStep::Kind::Up, {}, number < 0 ? 1 : number};
  } else if (text[at] == 'K' && number == 2) {
    step = {ConsoleStep::Kind::EraseLine, {}, 0};
  } else {
    return false;
  }
  length = at + 1;
  return true;
}

}  // namespace

std::vector<ConsoleStep> ConsoleSteps(std::string_view text) {
  std::vector<ConsoleStep> steps;
  std::size_t plainStart = 0;
  std::size_t at = 0;
  while ((at = text.find('\x1b', at)) != std::string_view::npos) {
    ConsoleStep control;
    std::size_t length = 0;
    if (!ReadControl(text.substr(at), control, length)) {
      ++at;
      continue;
    }
    if (at > plainStart)
      steps.push_back(
          {ConsoleStep::Kind::Text, std::string(text.substr(plainStart, at - plainStart)), 0});
    steps.push_back(std::move(control));
    at += length;
    plainStart = at;
  }
  if (plainStart < text.size())
    steps.push_back({ConsoleStep::Kind::Text, std::string(text.substr(plainStart)), 0});
  return steps;
}

std::size_t WholeUtf8Length(std::string_view text) {
  // A sequence is at most four bytes: its lead byte is among the last three, if it is cut.
  for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back && byte < 0xF8 ? text.size() - back : text.size();
  }
  return text.size();
}

}  // namespace host
