#pragma once

#include <cstdint>
#include <string>

// What the simulated device did, for test logs and kavsim's --log.
namespace sim {

enum class SimEventKind {
  SpeedChange,  // value: the new speed in bit/s
  Request,      // text: what was asked ("probe", "VERSION", "EF", ...); never the update-mode code
  Reply,        // text: the bytes sent
  Refused,      // text: a frame or request that got no answer, and why
  Erase,
  BufferWrite,  // a block with a good checksum was kept
  FlashWrite,   // value: the address the kept block went to
  Restart,      // text: "bootloader" or "application"
  Unplug,
  UnitPlaced,   // value: the unit's number on the fixture, from 1
  UnitRemoved,  // value: the unit's number; text: why it was taken away
};

struct SimEvent {
  std::uint64_t at = 0;  // microseconds on the device's clock
  SimEventKind kind = SimEventKind::Request;
  std::string text;
  std::uint32_t value = 0;
};

const char* EventKindName(SimEventKind kind);

// One JSON object on one line, without the line end: {"t":..,"event":"..",...}, with "t"
// in microseconds. Text is escaped so that any byte (CR, non-ASCII) survives.
std::string EventToJson(const SimEvent& event);

}  // namespace sim
