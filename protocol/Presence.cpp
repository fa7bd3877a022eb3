#include "protocol/Presence.h"

#include <cstdint>

#include "platform/SerialPlatform.h"
#include "serial/ComPort.h"
#include "update/MainState.h"

namespace {

// The first byte of a reply comes within a few byte times at the slowest speed.
constexpr std::uint32_t ReplyTimeoutMs = 100;

}  // namespace

bool UnitAnswersAt(std::int32_t speed) {
  const std::uint32_t savedTimeout = ComTimeout;
  ComTimeout = ReplyTimeoutMs;
  ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(speed));
  platform::Platform().Sleep(50);
  platform::Platform().Purge(ComHandle);
  const std::uint8_t probe = '\r';
  std::uint8_t reply = 0;
  // "OK" from an application, "*BOOT..." from a bootloader; the rest of the reply is
  // purged so that it never reaches the next exchange.
  const bool answered = ComWrite(&probe, 1) && ComRead(&reply, 1) && !AbortRequested &&
                        (reply == 'O' || reply == '*');
  platform::Platform().Sleep(50);
  platform::Platform().Purge(ComHandle);
  ComTimeout = savedTimeout;
  return answered;
}
