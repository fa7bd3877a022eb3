#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/device/SimDevice.h"

using namespace std::chrono_literals;

// The host's end of a wire to a far end (a SimDevice, or a fixture of them) on a
// hand-moved clock, which counts microseconds as the device's does.
template <class Peer>
struct BasicSimTestHost {
  template <class... Args>
  explicit BasicSimTestHost(Args&&... args) : device(std::forward<Args>(args)...) {}

  void Send(std::string_view bytes) {
    device.Receive(now, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, baud);
  }
  void Wait(std::chrono::microseconds time) { now += static_cast<std::uint64_t>(time.count()); }
  // Moves the clock on and returns what the device sent meanwhile at the host's speed.
  std::string Listen(std::chrono::microseconds time = {}) {
    Wait(time);
    std::vector<testsupport::SentByte> sent;
    device.TakeSent(now, sent, baud);
    std::string heard;
    for (const testsupport::SentByte& byte : sent) heard += static_cast<char>(byte.value);
    return heard;
  }
  std::string Ask(std::string_view bytes) {
    Send(bytes);
    return Listen();
  }

  Peer device;
  std::uint64_t now = 1'000'000;
  std::uint32_t baud = 19200;
};

using SimTestHost = BasicSimTestHost<sim::SimDevice>;

inline const std::string Ack = "*OK\r";

inline std::string Frame(std::string_view command, std::string_view payload = {}) {
  return std::string("\x03") + std::string(command) + std::string(payload);
}

// A write-buffer frame; `checksumError` is added to the correct checksum.
inline std::string WriteBufferFrame(const std::string& block, int checksumError = 0) {
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  const char checksum = static_cast<char>((0u - sum + static_cast<unsigned>(checksumError)) & 0xFF);
  return Frame("WB", block + checksum);
}

inline std::string WriteFlashFrame(std::uint32_t address) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>(address >> shift);
  return Frame("WF", bytes);
}
