#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace testsupport {

// A byte the far end put on the line: the microsecond by which its last bit was on the
// wire, and the line speed it used.
struct SentByte {
  std::uint64_t at = 0;
  std::uint8_t value = 0;
  std::uint32_t baud = 0;
};

// The far end of a serial line on a microsecond clock: what the fake port talks to (the
// device model, or a scripted exchange in a test), and what kavsim drives in real time.
// Every call carries the time of the clock, which never goes backwards. Microseconds,
// because a byte lasts 87 µs at 115200 bit/s: a coarser clock makes every reply late.
class FakePeer {
 public:
  virtual ~FakePeer() = default;

  // The host put these bytes on the line at `now`, its port set to `hostBaud`.
  virtual void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
                       std::uint32_t hostBaud) = 0;
  // The host began or ended a break at `now`.
  virtual void Break(std::uint64_t now, bool on) = 0;
  // The earliest time at which a byte not yet taken is sent; nullopt when none is due.
  virtual std::optional<std::uint64_t> NextSendTime(std::uint64_t now) = 0;
  // Moves every byte sent up to `now` into `out`, in order, as a host listening at
  // `hostBaud` receives them: what the far end sent at another speed arrives as whatever
  // the far end makes of it (nothing, or garbage).
  virtual void TakeSent(std::uint64_t now, std::vector<SentByte>& out, std::uint32_t hostBaud) = 0;
};

// The fake port and the scripts count whole milliseconds.
inline constexpr std::uint64_t MicrosPerMilli = 1000;

}  // namespace testsupport
