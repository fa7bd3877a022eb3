#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/SerialPlatform.h"
#include "sim/doubles/FakePeer.h"

namespace testsupport {

enum class PortCallKind {
  Open,
  Close,
  GetState,
  SetState,
  GetTimeouts,
  SetTimeouts,
  SetBreak,
  ClearBreak,
  Purge,
  Read,
  Write,
  Sleep,
};

// One platform call as the fake port saw it.
struct PortCall {
  PortCallKind kind = PortCallKind::Open;
  std::uint64_t at = 0;             // virtual time when the call began
  std::uint64_t end = 0;            // virtual time when it returned
  bool ok = true;                   // its result
  std::uint32_t asked = 0;          // bytes asked of a read or write; milliseconds of a sleep
  std::uint32_t done = 0;           // bytes a read or write moved
  std::vector<std::uint8_t> bytes;  // bytes a write put on the line, or a read returned
  std::string path;                 // the device path of an open
  os::LineState state;              // the line state set (SetState)
  os::PortTimeouts timeouts;        // the timeouts set (SetTimeouts)
};

// One serial port in memory on a virtual millisecond clock, with a FakePeer at the far
// end. The peer counts microseconds: it is told the clock's whole milliseconds, and a byte
// it sends is heard at the first millisecond by which it was sent. Reads take virtual
// time as a real port would: a read that the peer does not satisfy lasts its whole read
// timeout (with no read timeout set it returns at once with what has arrived). Writes
// reach the peer at once. Every call is recorded.
//
// Driven by one thread at a time; Now() may be read from any thread.
class FakePort final : public os::SerialPlatform {
 public:
  // Faults a test switches on; each holds until switched off.
  struct Faults {
    bool open = false;  // OpenPort fails, as for a missing port or one held elsewhere
    // OpenPort fails before this virtual time, as for an adapter plugged in then.
    std::uint64_t openFrom = 0;
    // What LastOpenFailure tells after a failed open.
    os::OpenFailure openFailure;
    // From this virtual time on the device is gone, as a USB adapter pulled out: every call
    // on the open port fails, and PortGone says so.
    std::optional<std::uint64_t> goneFrom;
    bool getState = false;
    bool setState = false;
    bool getTimeouts = false;
    bool setTimeouts = false;
    bool read = false;   // every read fails
    bool write = false;  // every write fails
    // Every write moves at most this many bytes and, when short, takes its whole write
    // timeout, as a real write does when the line does not take the bytes.
    std::optional<std::uint32_t> writeLimit;
  };
  Faults faults;

  FakePort();

  // The far end of the line; nullptr is a silent line. Not owned.
  void AttachPeer(FakePeer* peer) { peer_ = peer; }
  // Only this device path opens; by default any path names the port.
  void SetPath(std::string devicePath) { path_ = std::move(devicePath); }

  // Virtual time in milliseconds since the fake was made.
  std::uint64_t Now() const { return now_.load(std::memory_order_acquire); }
  // Moves the clock on, as time passing outside any platform call.
  void Advance(std::uint64_t milliseconds);
  // TickCount() is this start plus Now(), wrapping at 2^32.
  void SetTickStart(std::uint32_t start) { tickStart_ = start; }
  // Every platform write takes this long (default 0: writes are instant).
  void SetWriteDuration(std::uint32_t milliseconds) { writeDuration_ = milliseconds; }

  bool IsOpen() const { return handle_ != os::InvalidPortHandle; }
  // The port's line state and timeouts; they persist across opens, as a driver's do.
  const os::LineState& CurrentState() const { return state_; }
  void SetCurrentState(const os::LineState& state) { state_ = state; }
  const os::PortTimeouts& CurrentTimeouts() const { return timeouts_; }
  void SetCurrentTimeouts(const os::PortTimeouts& timeouts) { timeouts_ = timeouts; }

  const std::vector<PortCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }

  os::PortHandle OpenPort(const std::string& devicePath) override;
  os::OpenFailure LastOpenFailure() override { return lastOpenFailure_; }
  bool ClosePort(os::PortHandle port) override;
  bool GetLineState(os::PortHandle port, os::LineState& state) override;
  bool SetLineState(os::PortHandle port, const os::LineState& state) override;
  bool GetTimeouts(os::PortHandle port, os::PortTimeouts& timeouts) override;
  bool SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) override;
  bool SetBreak(os::PortHandle port) override;
  bool ClearBreak(os::PortHandle port) override;
  bool Purge(os::PortHandle port) override;
  bool Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override;
  bool Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override;
  bool PortGone(os::PortHandle port) override { return Holds(port) && Gone(); }
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t milliseconds) override;

 private:
  bool Holds(os::PortHandle port) const { return IsOpen() && port == handle_; }
  bool Gone() const { return faults.goneFrom && Now() >= *faults.goneFrom; }
  bool Usable(os::PortHandle port) const { return Holds(port) && !Gone(); }
  PortCall& Record(PortCallKind kind, bool ok, std::uint64_t start);
  void MoveTo(std::uint64_t time);
  // The clock as the peer counts it.
  std::uint64_t PeerNow() const { return Now() * MicrosPerMilli; }
  // Moves what the peer has sent up to now, as heard at the port's speed, into the
  // receive queue.
  void Receive();
  bool Break(os::PortHandle port, PortCallKind kind, bool on);
  bool Pass(os::PortHandle port, PortCallKind kind, bool fault);

  std::atomic<std::uint64_t> now_{0};
  std::uint32_t tickStart_ = 0;
  std::uint32_t writeDuration_ = 0;
  FakePeer* peer_ = nullptr;
  std::optional<std::string> path_;
  os::PortHandle handle_ = os::InvalidPortHandle;
  os::OpenFailure lastOpenFailure_;
  os::PortHandle lastHandle_ = 0x100;
  os::LineState state_;
  os::PortTimeouts timeouts_;
  std::deque<std::uint8_t> received_;
  std::vector<PortCall> calls_;
};

}  // namespace testsupport
