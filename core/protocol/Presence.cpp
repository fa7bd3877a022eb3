#include "core/protocol/Presence.h"

#include <cstdint>
#include <string_view>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "platform/os/SerialPlatform.h"

namespace {

// The first byte of a reply comes within a few byte times at the slowest speed.
constexpr std::uint32_t ReplyTimeoutMs = 100;

// While it lives, a read of the open port that nothing answers gives up after `ms` instead
// of the port's whole read timeout: a silent fixture is the usual case here, and each of its
// probes should cost the reply time.
class ShortPortReads {
 public:
  explicit ShortPortReads(std::uint32_t ms)
      : haveSaved_(os::Platform().GetTimeouts(ComHandle, saved_)) {
    if (!haveSaved_) return;
    os::PortTimeouts shortRead = saved_;
    shortRead.ReadTotalTimeoutConstant = ms;
    os::Platform().SetTimeouts(ComHandle, shortRead);
  }
  ~ShortPortReads() {
    if (haveSaved_) os::Platform().SetTimeouts(ComHandle, saved_);
  }
  ShortPortReads(const ShortPortReads&) = delete;
  ShortPortReads& operator=(const ShortPortReads&) = delete;

 private:
  os::PortTimeouts saved_;
  bool haveSaved_;
};

Answerer Whose(std::uint8_t reply) {
  if (reply == 'O') return Answerer::Application;
  if (reply == '*') return Answerer::Bootloader;
  return Answerer::Nobody;
}

std::string VersionLine() {
  constexpr std::string_view request = "VERSION\r";
  std::string line;
  if (!ComWrite(request.data(), static_cast<std::int32_t>(request.size())) || !ComReadLine(line) ||
      AbortRequested) {
    return {};
  }
  // Anything else is line noise, which says nothing about the unit.
  return line.starts_with("KAV") ? line : std::string();
}

}  // namespace

UnitAnswer UnitAnswerAt(std::int32_t speed, bool askVersion) {
  os::SerialPlatform& os = os::Platform();
  const std::uint32_t savedTimeout = ComTimeout;
  ComTimeout = ReplyTimeoutMs;
  const ShortPortReads shortReads(ReplyTimeoutMs);
  ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(speed));
  os.Sleep(50);
  os.Purge(ComHandle);
  const std::uint8_t probe = '\r';
  std::uint8_t reply = 0;
  UnitAnswer answer;
  if (ComWrite(&probe, 1) && ComRead(&reply, 1) && !AbortRequested) answer.who = Whose(reply);
  // The rest of the reply is purged so that it never reaches the next exchange.
  os.Sleep(50);
  os.Purge(ComHandle);
  if (askVersion && answer.who == Answerer::Application) answer.versionLine = VersionLine();
  ComTimeout = savedTimeout;
  return answer;
}

bool UnitAnswersAt(std::int32_t speed) {
  return UnitAnswerAt(speed, false).who != Answerer::Nobody;
}
