#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "sim/doubles/FakePeer.h"

// The device's end of the wire: when the host's bytes have arrived and when the device's
// own bytes go out, in microseconds. With pacing each byte takes 10 bits at its line
// speed; without it a byte takes no time. Bytes go out in order, one after the other.
// Both directions keep nanoseconds, so that rounding to the microsecond never adds up
// over a run of bytes.
namespace sim {

// What a UART listening at `heardBaud` makes of one character (start bit, 8 data bits,
// stop bit, idle line around it) sent at `sentBaud`: none, one or several bytes. It
// samples each bit in its middle, a sample on an edge taking the later bit; a character
// whose stop bit reads low is delivered all the same, as the port keeps it. Characters
// sent back to back are taken one at a time.
std::vector<std::uint8_t> HeardAtWrongSpeed(std::uint8_t byte, std::uint32_t sentBaud,
                                            std::uint32_t heardBaud);

class SimLine {
 public:
  explicit SimLine(bool pace) : pace_(pace) {}

  // The time at which a byte the host began sending at `now`, at `baud`, has arrived.
  std::uint64_t Arrival(std::uint64_t now, std::uint32_t baud);
  // Puts bytes on the line at `at` or, when the line is still busy, right after.
  void Send(std::uint64_t at, std::span<const std::uint8_t> bytes, std::uint32_t baud);
  std::optional<std::uint64_t> NextSendTime() const;
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out);
  // The wire breaks at `at`: bytes due from then on are lost and nothing is sent again.
  void Cut(std::uint64_t at);
  bool Dead() const { return dead_; }

 private:
  std::uint64_t ByteNs(std::uint32_t baud) const;

  bool pace_;
  bool dead_ = false;
  std::uint64_t rxBusyNs_ = 0;
  std::uint64_t txBusyNs_ = 0;
  std::deque<testsupport::SentByte> queue_;
};

}  // namespace sim
