#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/device/SimEvent.h"
#include "sim/device/SimFlash.h"
#include "sim/device/SimLine.h"
#include "sim/device/SimOptions.h"
#include "sim/doubles/FakePeer.h"

// A KAV device on the far end of a serial line: its application firmware and its
// bootloader, seen only through the bytes on the wire. It plugs into the fake port as its
// peer, and kavsim drives it with real time behind a pseudo-terminal. Its clock, like every
// FakePeer's, counts microseconds; its options give milliseconds.
//
// The application takes CR-terminated text requests. The bootloader takes frames (0x03,
// two capital letters, payload) that may arrive in pieces; between frames it answers a CR
// with its probe reply and ignores every other byte. A frame head that is not two capital
// letters, an unknown command, or a frame whose next byte is late is dropped, and the
// bootloader goes back to waiting for 0x03 or CR.
namespace sim {

enum class SimMode {
  Application,
  EnteringBootloader,  // after the update-mode request; deaf until the bootloader runs
  Bootloader,
  StartingApplication,  // after the restart command; deaf until the application runs
};

struct SimCounters {
  std::uint32_t probes = 0;  // lone CRs answered, by either firmware
  std::uint32_t updateModeRequests = 0;
  std::uint32_t erases = 0;
  std::uint32_t buffersAccepted = 0;
  std::uint32_t buffersRefused = 0;  // wrong checksum
  std::uint32_t blocksWritten = 0;   // write-flash commands carried out
  std::uint32_t acks = 0;            // acknowledgements due, dropped ones included
  std::uint32_t bootloaderEntries = 0;
  std::uint32_t applicationStarts = 0;
  std::uint64_t bytesFromHost = 0;  // every byte on the line, heard or not
  std::uint64_t bytesHeard = 0;     // sent at the device's speed
  std::uint64_t garbageHeard = 0;   // what bytes at another speed came out as
};

// The speeds of the speed index 0..5.
inline constexpr std::array<std::uint32_t, 6> SpeedTable = {19200,  38400,  57600,
                                                            115200, 230400, 460800};

class SimDevice : public testsupport::FakePeer {
 public:
  explicit SimDevice(SimOptions options = {});

  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override;
  void Break(std::uint64_t now, bool on) override;
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override;
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t hostBaud) override;

  void SetEventHandler(std::function<void(const SimEvent&)> handler);

  SimMode Mode() const { return mode_; }
  std::uint32_t Baud() const { return baud_; }
  const SimCounters& Counters() const { return counters_; }
  const SimFlash& Flash() const { return flash_; }
  bool Unplugged() const { return line_.Dead(); }
  bool FlashMatches(const std::string& imagePath, std::string* why) const {
    return flash_.Matches(imagePath, why);
  }

 private:
  void Advance(std::uint64_t now);
  void Emit(std::uint64_t at, SimEventKind kind, std::string text = {}, std::uint32_t value = 0);
  void Reply(std::uint64_t at, const std::string& bytes, std::uint64_t delay = 0);
  void SetBaud(std::uint64_t at, std::uint32_t baud);
  void ResetInput();

  void Hear(std::uint64_t at, std::uint8_t byte);
  void HearApplication(std::uint64_t at, std::uint8_t byte);
  void HandleRequest(std::uint64_t at);
  void HearBootloader(std::uint64_t at, std::uint8_t byte);
  void HandleFrame(std::uint64_t at);
  void Acknowledge(std::uint64_t at);
  void EnterBootloader(std::uint64_t at);
  void StartApplication(std::uint64_t at);

  SimOptions options_;
  SimLine line_;
  SimFlash flash_;
  SimCounters counters_;
  std::function<void(const SimEvent&)> onEvent_;

  SimMode mode_;
  std::uint32_t baud_;
  std::uint64_t modeChangeAt_ = 0;  // when a restart under way completes
  bool restarted_ = false;          // the application now reports the new version line
  bool breakOn_ = false;

  std::string request_;  // application: text since the last CR
  bool requestTooLong_ = false;

  bool inFrame_ = false;  // bootloader: after 0x03
  std::vector<std::uint8_t> frame_;
  std::uint64_t lastFrameByteAt_ = 0;
  std::array<std::uint8_t, 256> block_{};
};

}  // namespace sim
