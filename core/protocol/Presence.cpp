#include "core/protocol/Presence.h"

#include <cstdint>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "platform/os/SerialPlatform.h"

namespace {

// The first byte of a reply comes within a few byte times at the slowest speed.
constexpr std::uint32_t ReplyTimeoutMs = 100;

}  // namespace

bool UnitAnswersAt(std::int32_t speed) {
  os::SerialPlatform& os = os::Platform();
  const std::uint32_t savedTimeout = ComTimeout;
  ComTimeout = ReplyTimeoutMs;
  // A silent fixture is the usual case here: each of its probes should cost the reply
  // time, not the port's whole read timeout.
  os::PortTimeouts saved;
  const bool haveTimeouts = os.GetTimeouts(ComHandle, saved);
  if (haveTimeouts) {
    os::PortTimeouts shortRead = saved;
    shortRead.ReadTotalTimeoutConstant = ReplyTimeoutMs;
    os.SetTimeouts(ComHandle, shortRead);
  }
  ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(speed));
  os.Sleep(50);
  os.Purge(ComHandle);
  const std::uint8_t probe = '\r';
  std::uint8_t reply = 0;
  // "OK" from an application, "*BOOT..." from a bootloader; the rest of the reply is
  // purged so that it never reaches the next exchange.
  const bool answered = ComWrite(&probe, 1) && ComRead(&reply, 1) && !AbortRequested &&
                        (reply == 'O' || reply == '*');
  os.Sleep(50);
  os.Purge(ComHandle);
  if (haveTimeouts) os.SetTimeouts(ComHandle, saved);
  ComTimeout = savedTimeout;
  return answered;
}
