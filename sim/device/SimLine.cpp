#include "sim/device/SimLine.h"

#include <algorithm>
#include <optional>

namespace sim {

namespace {

constexpr std::uint64_t NsPerUs = 1000;
constexpr std::uint64_t NsPerSecond = 1'000'000'000;
constexpr std::uint64_t BitsPerByte = 10;  // start bit, 8 data bits, stop bit

// A byte counts as there once its last bit is: never a microsecond early.
std::uint64_t CeilUs(std::uint64_t ns) { return (ns + NsPerUs - 1) / NsPerUs; }

}  // namespace

std::vector<std::uint8_t> HeardAtWrongSpeed(std::uint8_t byte, std::uint32_t sentBaud,
                                            std::uint32_t heardBaud) {
  // Ticks in which both bit lengths are whole: a sent bit is 2 * heardBaud ticks, a
  // received bit 2 * sentBaud, so half a received bit is sentBaud ticks.
  const std::uint64_t sentBit = 2 * std::uint64_t{heardBaud};
  const std::uint64_t heardBit = 2 * std::uint64_t{sentBaud};
  // Bit 0 is the start bit, 1..8 the data, 9 the stop bit; the line idles high after.
  const auto levelOfBit = [byte](std::uint64_t bit) {
    if (bit == 0) return false;
    if (bit <= 8) return ((byte >> (bit - 1)) & 1) != 0;
    return true;
  };
  const auto level = [&](std::uint64_t tick) { return levelOfBit(tick / sentBit); };
  // The first falling edge at or after `tick`; edges lie on sent bit boundaries.
  const auto nextFallingEdge = [&](std::uint64_t tick) -> std::optional<std::uint64_t> {
    for (std::uint64_t bit = (tick + sentBit - 1) / sentBit; bit <= 9; ++bit) {
      if (levelOfBit(bit - 1) && !levelOfBit(bit)) return bit * sentBit;
    }
    return std::nullopt;
  };

  std::vector<std::uint8_t> heard;
  for (std::optional<std::uint64_t> edge = 0; edge;) {
    const std::uint64_t startSample = *edge + heardBit / 2;
    if (level(startSample)) {
      edge = nextFallingEdge(startSample + 1);
      continue;
    }
    std::uint8_t value = 0;
    for (int k = 0; k < 8; ++k) {
      if (level(startSample + (k + 1) * heardBit)) value |= static_cast<std::uint8_t>(1 << k);
    }
    heard.push_back(value);
    edge = nextFallingEdge(startSample + 9 * heardBit + 1);
  }
  return heard;
}

// Rounded up, so that a long run of bytes is never faster than the wire.
std::uint64_t SimLine::ByteNs(std::uint32_t baud) const {
  if (!pace_ || baud == 0) return 0;
  return (BitsPerByte * NsPerSecond + baud - 1) / baud;
}

std::uint64_t SimLine::Arrival(std::uint64_t now, std::uint32_t baud) {
  rxBusyNs_ = std::max(now * NsPerUs, rxBusyNs_) + ByteNs(baud);
  return CeilUs(rxBusyNs_);
}

void SimLine::Send(std::uint64_t at, std::span<const std::uint8_t> bytes, std::uint32_t baud) {
  if (dead_) return;
  for (const std::uint8_t byte : bytes) {
    txBusyNs_ = std::max(at * NsPerUs, txBusyNs_) + ByteNs(baud);
    queue_.push_back({CeilUs(txBusyNs_), byte, baud});
  }
}

std::optional<std::uint64_t> SimLine::NextSendTime() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().at;
}

void SimLine::TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out) {
  while (!queue_.empty() && queue_.front().at <= now) {
    out.push_back(queue_.front());
    queue_.pop_front();
  }
}

void SimLine::Cut(std::uint64_t at) {
  dead_ = true;
  while (!queue_.empty() && queue_.back().at >= at) queue_.pop_back();
}

}  // namespace sim
