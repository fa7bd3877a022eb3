#include "sim/doubles/ScriptedPeer.h"

#include <cstdio>
#include <utility>

namespace testsupport {

namespace {

// Printable ASCII as it is, every other byte as <XX>.
std::string Show(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace

ScriptedPeer::Step& ScriptedPeer::Step::After(std::uint64_t milliseconds) {
  delay_ = milliseconds;
  return *this;
}

ScriptedPeer::Step& ScriptedPeer::Step::Reply(std::string_view bytes) {
  reply_ = bytes;
  return *this;
}

ScriptedPeer::Step& ScriptedPeer::Step::Then(std::function<void(std::uint64_t now)> action) {
  action_ = std::move(action);
  return *this;
}

ScriptedPeer::Step& ScriptedPeer::OnRequest(std::string_view request, const char* file,
                                            unsigned line) {
  Step& step = steps_.emplace_back();
  step.request_ = request;
  step.where_ = std::string(file) + ":" + std::to_string(line) + ": ";
  return step;
}

void ScriptedPeer::SendAt(std::uint64_t at, std::string_view bytes, std::uint32_t baud) {
  Queue(at * MicrosPerMilli, bytes, baud);
}

void ScriptedPeer::Queue(std::uint64_t at, std::string_view bytes, std::uint32_t baud) {
  for (const char c : bytes) {
    outgoing_.emplace(at, SentByte{at, static_cast<std::uint8_t>(c), baud});
  }
}

std::vector<std::string> ScriptedPeer::Problems() const {
  std::vector<std::string> problems = problems_;
  for (std::size_t i = current_; i < steps_.size(); ++i) {
    problems.push_back(steps_[i].where_ + "the host never wrote \"" + Show(steps_[i].request_) +
                       "\"");
  }
  return problems;
}

void ScriptedPeer::Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
                           std::uint32_t hostBaud) {
  for (const std::uint8_t byte : bytes) {
    const auto c = static_cast<char>(byte);
    received_ += c;
    if (current_ == steps_.size()) {
      problems_.push_back("the host wrote \"" + Show({&c, 1}) + "\" past the end of the script");
      continue;
    }
    Step& step = steps_[current_];
    if (step.request_[matched_] != c) {
      problems_.push_back(step.where_ + "expected \"" + Show(step.request_) +
                          "\", the host wrote \"" + Show(step.request_.substr(0, matched_)) +
                          Show({&c, 1}) + "\"");
      matched_ = 0;
      continue;
    }
    if (++matched_ < step.request_.size()) continue;
    ++current_;
    matched_ = 0;
    Queue(now + step.delay_ * MicrosPerMilli, step.reply_, hostBaud);
    if (step.action_) step.action_(now / MicrosPerMilli);
  }
}

// A break is part of opening the port; the script has nothing to say about it.
void ScriptedPeer::Break(std::uint64_t, bool) {}

std::optional<std::uint64_t> ScriptedPeer::NextSendTime(std::uint64_t) {
  if (outgoing_.empty()) return std::nullopt;
  return outgoing_.begin()->first;
}

void ScriptedPeer::TakeSent(std::uint64_t now, std::vector<SentByte>& out, std::uint32_t hostBaud) {
  const auto end = outgoing_.upper_bound(now);
  for (auto sent = outgoing_.begin(); sent != end; ++sent) {
    if (sent->second.baud == hostBaud) out.push_back(sent->second);
  }
  outgoing_.erase(outgoing_.begin(), end);
}

}  // namespace testsupport
