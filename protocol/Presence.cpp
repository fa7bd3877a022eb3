#include "protocol/Presence.h"

#include <cstdint>

#include "platform/SerialPlatform.h"
#include "protocol/SpeedIndex.h"
#include "serial/ComPort.h"
#include "update/MainState.h"

namespace {

constexpr int ProbeSpeeds = 4;
// The first byte of a reply comes within a few byte times at the slowest speed.
constexpr std::uint32_t ReplyTimeoutMs = 100;

}  // namespace

bool UnitAnswers() {
  const std::uint32_t savedTimeout = ComTimeout;
  ComTimeout = ReplyTimeoutMs;
  bool answered = false;
  for (int index = 0; index < ProbeSpeeds && !answered && !AbortRequested; ++index) {
    ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(SpeedOfIndex[index]));
    platform::Platform().Sleep(50);
    platform::Platform().Purge(ComHandle);
    std::uint8_t byte = '\r';
    if (!ComWrite(&byte, 1)) break;
    byte = 0;
    // "OK" from an application, "*BOOT..." from a bootloader; the rest of the reply is
    // purged before the next probe.
    answered = ComRead(&byte, 1) && !AbortRequested && (byte == 'O' || byte == '*');
  }
  platform::Platform().Sleep(50);
  platform::Platform().Purge(ComHandle);
  ComTimeout = savedTimeout;
  return answered;
}
