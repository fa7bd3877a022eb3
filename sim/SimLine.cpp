#include "sim/SimLine.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::uint64_t NsPerUs = 1000;
constexpr std::uint64_t NsPerSecond = 1'000'000'000;
constexpr std::uint64_t BitsPerByte = 10;  // start bit, 8 data bits, stop bit

// A byte counts as there once its last bit is: never a microsecond early.
std::uint64_t CeilUs(std::uint64_t ns) { return (ns + NsPerUs - 1) / NsPerUs; }

}  // namespace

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

void SimLine::TakeSent(std::uint64_t now, std::vector<platform::SentByte>& out) {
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
