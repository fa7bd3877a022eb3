#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/doubles/FakePeer.h"

namespace testsupport {

// A far end that follows a script, for tests: the requests the host is expected to
// write, in order, each with the answer it gets; and bytes sent at set times.
//
//   peer.OnRequest("\r").Reply("OK\r");
//   peer.OnRequest("\x03" "ER").After(300).Reply("*OK\r");
//   peer.SendAt(2000, "late");
//
// A host byte that differs from the script, a host byte past the end of the script and a
// request never written are problems, each naming the line that scripted the request.
// A script counts milliseconds, as the fake port's clock does.
class ScriptedPeer final : public FakePeer {
 public:
  class Step {
   public:
    // The reply starts this long after the last byte of the request arrived.
    Step& After(std::uint64_t milliseconds);
    // Answers the request at the speed the host wrote it at.
    Step& Reply(std::string_view bytes);
    // Runs when the request is complete, with the time it completed.
    Step& Then(std::function<void(std::uint64_t now)> action);

   private:
    friend class ScriptedPeer;
    std::string request_;
    std::string reply_;
    std::uint64_t delay_ = 0;
    std::function<void(std::uint64_t)> action_;
    std::string where_;  // "file:line: " of the script line
  };

  // The default arguments note the script line that calls this.
  Step& OnRequest(std::string_view request, const char* file = __builtin_FILE(),
                  unsigned line = __builtin_LINE());
  // Puts bytes on the line at `at`, whatever the host does.
  void SendAt(std::uint64_t at, std::string_view bytes, std::uint32_t baud = 19200);

  // Everything that went against the script; empty when the host kept to it.
  std::vector<std::string> Problems() const;
  // Every byte the host wrote, in order.
  const std::string& Received() const { return received_; }

  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override;
  void Break(std::uint64_t now, bool on) override;
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override;
  // Bytes sent at another speed than the host's are not heard.
  void TakeSent(std::uint64_t now, std::vector<SentByte>& out, std::uint32_t hostBaud) override;

 private:
  // Puts bytes on the line at microsecond `at`.
  void Queue(std::uint64_t at, std::string_view bytes, std::uint32_t baud);

  std::deque<Step> steps_;
  std::size_t current_ = 0;                          // the step whose request is being written
  std::size_t matched_ = 0;                          // bytes of that request written so far
  std::multimap<std::uint64_t, SentByte> outgoing_;  // by the microsecond it is sent
  std::string received_;
  std::vector<std::string> problems_;
};

}  // namespace testsupport
