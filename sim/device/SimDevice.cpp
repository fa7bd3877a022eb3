/*
 * Plays the application and the bootloader of a device in simulated time. Receive dates each byte
 * through line_, lets Advance finish a restart that is due, and hands the byte to the parser of
 * the current mode; replies wait in line_ until TakeSent collects them. No timer runs: time moves
 * only when a caller passes a later `now`, so the timed entry points go through Advance before
 * they look at the mode or the queue.
 */
#include "sim/device/SimDevice.h"

#include <algorithm>
#include <numeric>

#include "UpdateModeCode.h"

namespace sim {

namespace {

constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t FrameStart = 0x03;
constexpr std::uint32_t BootloaderBaud = 19200;
constexpr std::size_t BlockSize = 256;
// Longer requests than any the firmware knows are not kept, only answered with silence.
constexpr std::size_t MaxRequest = 64;

// The options give milliseconds; the device's clock counts microseconds.
std::uint64_t Micros(std::uint32_t milliseconds) {
  return milliseconds * testsupport::MicrosPerMilli;
}

const std::string Ack = "*OK\r";
const std::string CorruptAck = "*OK\n";

// Payload bytes after the two command letters; nullopt for an unknown command.
std::optional<std::size_t> PayloadLength(const std::string& command) {
  // The length follows from the command alone, so a payload may hold any byte, 0x0D and 0x03
  // included, without ending the frame. WB carries the 256 bytes of a block and one checksum byte.
  if (command == "EF" || command == "RE") return 0;
  if (command == "SC") return 1;
  if (command == "WB") return BlockSize + 1;
  if (command == "WF") return 4;
  return std::nullopt;
}

}  // namespace

SimDevice::SimDevice(SimOptions options)
    : options_(std::move(options)),
      line_(options_.pace),
      mode_(options_.startInBootloader ? SimMode::Bootloader : SimMode::Application),
      baud_(options_.startInBootloader ? options_.bootStartBaud : options_.appBaud) {
  block_.fill(SimFlash::Erased);
}

void SimDevice::SetEventHandler(std::function<void(const SimEvent&)> handler) {
  onEvent_ = std::move(handler);
}

void SimDevice::Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
                        std::uint32_t hostBaud) {
  for (const std::uint8_t byte : bytes) {
    // Tested for each byte, since the unplug below can kill the line halfway through `bytes`.
    if (options_.silent || line_.Dead()) return;
    // Each byte has its own time: paced at 19200 baud a byte takes 520834 ns, so two bytes sent on
    // an idle line at 0 arrive at 521 and 1042 us.
    const std::uint64_t at = line_.Arrival(now, hostBaud);
    Advance(at);
    ++counters_.bytesFromHost;
    const bool listening =
        (mode_ == SimMode::Application || mode_ == SimMode::Bootloader) && !breakOn_;
    if (listening && hostBaud == baud_) {
      ++counters_.bytesHeard;
      Hear(at, byte);
    } else if (listening && options_.wrongSpeedGarbage) {
      for (const std::uint8_t garbage : HeardAtWrongSpeed(byte, hostBaud, baud_)) {
        ++counters_.garbageHeard;
        Hear(at, garbage);
      }
    }
    // The byte that reaches the count is still heard, but Cut drops any answer to it, since those
    // bytes are due at `at` or later. The count is at least 1 here, so 0 never unplugs.
    if (counters_.bytesFromHost == options_.unplugAfterBytes) {
      line_.Cut(at);
      Emit(at, SimEventKind::Unplug);
    }
  }
}

void SimDevice::Break(std::uint64_t now, bool on) {
  Advance(now);
  breakOn_ = on;
  // A break garbles whatever character was on its way; nothing half-received survives.
  if (on) ResetInput();
}

std::optional<std::uint64_t> SimDevice::NextSendTime(std::uint64_t now) {
  Advance(now);
  return line_.NextSendTime();
}

void SimDevice::TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                         std::uint32_t hostBaud) {
  Advance(now);
  std::vector<testsupport::SentByte> sent;
  line_.TakeSent(now, sent);
  for (const testsupport::SentByte& byte : sent) {
    // A byte keeps the speed it was sent at, so a reply queued before a speed change is judged by
    // the old speed.
    if (byte.baud == hostBaud) {
      out.push_back(byte);
    } else if (options_.wrongSpeedGarbage) {
      for (const std::uint8_t garbage : HeardAtWrongSpeed(byte.value, byte.baud, hostBaud)) {
        out.push_back({byte.at, garbage, byte.baud});
      }
    }
  }
}

// A restart is dated modeChangeAt_, when it was due, and not `now`, however late the call.
void SimDevice::Advance(std::uint64_t now) {
  if (now < modeChangeAt_) return;
  if (mode_ == SimMode::EnteringBootloader) EnterBootloader(modeChangeAt_);
  if (mode_ == SimMode::StartingApplication) StartApplication(modeChangeAt_);
}

void SimDevice::Emit(std::uint64_t at, SimEventKind kind, std::string text, std::uint32_t value) {
  if (onEvent_) onEvent_(SimEvent{at, kind, std::move(text), value});
}

void SimDevice::Reply(std::uint64_t at, const std::string& bytes, std::uint64_t delay) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  line_.Send(at + delay, std::span(data, bytes.size()), baud_);
  Emit(at + delay, SimEventKind::Reply, bytes);
}

void SimDevice::SetBaud(std::uint64_t at, std::uint32_t baud) {
  if (baud == baud_) return;
  baud_ = baud;
  Emit(at, SimEventKind::SpeedChange, {}, baud);
}

void SimDevice::ResetInput() {
  request_.clear();
  requestTooLong_ = false;
  inFrame_ = false;
  frame_.clear();
}

void SimDevice::Hear(std::uint64_t at, std::uint8_t byte) {
  if (mode_ == SimMode::Application) {
    HearApplication(at, byte);
  } else {
    HearBootloader(at, byte);
  }
}

void SimDevice::HearApplication(std::uint64_t at, std::uint8_t byte) {
  if (byte == Cr) {
    HandleRequest(at);
    request_.clear();
    requestTooLong_ = false;
  } else if (request_.size() < MaxRequest) {
    request_ += static_cast<char>(byte);
  } else {
    // The 65th byte only sets the flag, which keeps the first 64 from being taken for the whole
    // request; the CR clears it.
    requestTooLong_ = true;
  }
}

void SimDevice::HandleRequest(std::uint64_t at) {
  if (!requestTooLong_ && request_.empty()) {
    ++counters_.probes;
    Emit(at, SimEventKind::Request, "probe");
    Reply(at, "OK\r");
  } else if (!requestTooLong_ && request_ == "VERSION") {
    Emit(at, SimEventKind::Request, request_);
    Reply(at, (restarted_ ? options_.newVersionLine : options_.versionLine) + "\r");
  } else if (!requestTooLong_ && request_ == "REVISION") {
    Emit(at, SimEventKind::Request, request_);
    Reply(at, options_.revisionLine + "\r");
  } else if (!requestTooLong_ && request_ == UpdateModeCode) {
    ++counters_.updateModeRequests;
    Emit(at, SimEventKind::Request, "update-mode request");
    if (options_.neverEntersBootloader) {
      Emit(at, SimEventKind::Refused, "update-mode request: stays in the application");
      return;
    }
    // No reply is sent; from here on bytes are counted but not heard until Advance reaches
    // modeChangeAt_.
    mode_ = SimMode::EnteringBootloader;
    modeChangeAt_ = at + Micros(options_.bootEntryDelayMs);
  } else {
    // The text itself is not logged: a near miss of the update-mode code is still secret.
    const std::string length =
        requestTooLong_ ? "over " + std::to_string(MaxRequest) : std::to_string(request_.size());
    Emit(at, SimEventKind::Refused, "unknown request of " + length + " bytes");
  }
}

void SimDevice::HearBootloader(std::uint64_t at, std::uint8_t byte) {
  // The limit is on the gap between two bytes, not on the whole frame. The late byte is read below
  // as the first one outside a frame, so a late 0x03 opens a new one.
  if (inFrame_ && at - lastFrameByteAt_ > Micros(options_.frameTimeoutMs)) {
    Emit(at, SimEventKind::Refused, "frame timed out");
    inFrame_ = false;
  }
  lastFrameByteAt_ = at;
  if (!inFrame_) {
    if (byte == Cr) {
      ++counters_.probes;
      Emit(at, SimEventKind::Request, "probe");
      Reply(at, options_.bootErr ? "*BOOTERR\r" : "*BOOTE" + options_.bootModel + "\r");
    } else if (byte == FrameStart) {
      inFrame_ = true;
      frame_.clear();
    }
    return;
  }
  if (frame_.size() < 2 && (byte < 'A' || byte > 'Z')) {
    Emit(at, SimEventKind::Refused, "frame head is not a command");
    inFrame_ = false;
    // The rejected byte is read again outside the frame, so 0x03 0x03 E F still erases. inFrame_
    // is false by now, which keeps the recursion to one level.
    HearBootloader(at, byte);
    return;
  }
  frame_.push_back(byte);
  if (frame_.size() < 2) return;
  const std::string command(frame_.begin(), frame_.begin() + 2);
  const std::optional<std::size_t> payload = PayloadLength(command);
  if (!payload) {
    Emit(at, SimEventKind::Refused, "unknown command " + command);
    inFrame_ = false;
  } else if (frame_.size() == 2 + *payload) {
    // A command without payload is complete at its second letter, WF at 6 bytes and WB at 259.
    inFrame_ = false;
    HandleFrame(at);
  }
}

void SimDevice::HandleFrame(std::uint64_t at) {
  const std::string command(frame_.begin(), frame_.begin() + 2);
  const std::span<const std::uint8_t> payload(frame_.data() + 2, frame_.size() - 2);
  if (command == "EF") {
    Emit(at, SimEventKind::Request, command);
    flash_.Erase();
    ++counters_.erases;
    Emit(at, SimEventKind::Erase);
    Acknowledge(at);
  } else if (command == "RE") {
    Emit(at, SimEventKind::Request, command);
    Acknowledge(at);
    mode_ = SimMode::StartingApplication;
    modeChangeAt_ = at + Micros(options_.appStartDelayMs);
  } else if (command == "SC") {
    // The subtraction is unsigned: '3' gives 3, which is 115200 baud, while a byte below '0' wraps
    // to a huge number and is refused by the same test.
    const unsigned index = payload[0] - unsigned{'0'};
    Emit(at, SimEventKind::Request, command + static_cast<char>(payload[0]));
    if (index >= SpeedTable.size()) {
      Emit(at, SimEventKind::Refused, "no such speed index");
      return;
    }
    Acknowledge(at);
    // The switch must follow the acknowledgement, which Reply queues at the speed in force: it
    // goes out at the old speed.
    if (!options_.ignoreSpeedChange) SetBaud(at, SpeedTable[index]);
  } else if (command == "WB") {
    Emit(at, SimEventKind::Request, command);
    // The checksum byte brings the sum of all 257 bytes to a multiple of 256: a block of zeros
    // with a single 0x01 needs 0xFF. A refused block leaves the one kept before in block_.
    if (std::accumulate(payload.begin(), payload.end(), 0u) % 256 != 0) {
      ++counters_.buffersRefused;
      Emit(at, SimEventKind::Refused, "block checksum wrong");
      return;
    }
    std::copy_n(payload.begin(), BlockSize, block_.begin());
    ++counters_.buffersAccepted;
    Emit(at, SimEventKind::BufferWrite);
    Acknowledge(at);
  } else if (command == "WF") {
    // The low byte comes first: 00 01 02 00 is address 0x00020100.
    const std::uint32_t address = payload[0] | payload[1] << 8 | payload[2] << 16 |
                                  static_cast<std::uint32_t>(payload[3]) << 24;
    Emit(at, SimEventKind::Request, command);
    if (!flash_.Program(address, block_)) {
      Emit(at, SimEventKind::Refused, "address outside the flash", address);
      return;
    }
    ++counters_.blocksWritten;
    Emit(at, SimEventKind::FlashWrite, {}, address);
    Acknowledge(at);
  }
}

void SimDevice::Acknowledge(std::uint64_t at) {
  // Numbers run from 1 and include the dropped ones, so dropAcks and corruptAcks pick
  // acknowledgements by position. An erase or a write has been done by now even when its
  // acknowledgement is lost.
  const std::uint32_t number = ++counters_.acks;
  if (options_.dropAcks.contains(number)) {
    Emit(at, SimEventKind::Refused, "acknowledgement " + std::to_string(number) + " dropped");
    return;
  }
  const bool corrupt = options_.corruptAcks.contains(number);
  Reply(at, corrupt ? CorruptAck : Ack, Micros(options_.ackDelayMs));
}

// The flash is left alone; half-received input and the kept block do not survive. bootStartBaud
// plays no part here: it sets the speed of a device that begins in the bootloader.
void SimDevice::EnterBootloader(std::uint64_t at) {
  mode_ = SimMode::Bootloader;
  ResetInput();
  block_.fill(SimFlash::Erased);
  ++counters_.bootloaderEntries;
  Emit(at, SimEventKind::Restart, "bootloader");
  SetBaud(at, BootloaderBaud);
}

void SimDevice::StartApplication(std::uint64_t at) {
  mode_ = SimMode::Application;
  ResetInput();
  restarted_ = true;
  ++counters_.applicationStarts;
  Emit(at, SimEventKind::Restart, "application");
  SetBaud(at, options_.appBaud);
}

}  // namespace sim
