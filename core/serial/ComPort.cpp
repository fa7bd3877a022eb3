#include "core/serial/ComPort.h"

#include <algorithm>

#include "core/update/MainState.h"

os::PortHandle ComHandle = os::InvalidPortHandle;
std::uint32_t ComTimeout = 0;
std::string ComProblem;
bool ComDeviceGone = false;

namespace {

constexpr std::uint32_t OpenTimeout = 5000;
constexpr std::uint32_t OpenSpeed = 19200;
constexpr std::uint32_t BreakMs = 500;
constexpr std::uint32_t WritePiece = 8;

bool DeadlinePassed(os::SerialPlatform& os, std::uint32_t start) {
  return static_cast<std::uint32_t>(os.TickCount() - start) >= ComTimeout;
}

// A transfer loop does not wait between platform calls; once every `period` turns it
// gives the processor away for 1 ms.
class Yielder {
 public:
  explicit Yielder(std::uint32_t period) : period_(period) {}
  void Turn(os::SerialPlatform& os) {
    if (++turns_ < period_) return;
    turns_ = 0;
    os.Sleep(1);
  }

 private:
  std::uint32_t period_;
  std::uint32_t turns_ = 0;
};

const char* const DeviceGoneProblem = "the serial adapter was disconnected";

// After a platform call on the port failed: whether the system says that the device has gone.
void NoteFailedCall(os::SerialPlatform& os) {
  if (!os.PortGone(ComHandle)) return;
  ComDeviceGone = true;
  ComProblem = DeviceGoneProblem;
}

// Closes a port that could not be set up; `problem` says why, unless its device has gone.
bool GiveUpOpen(os::SerialPlatform& os, const char* problem) {
  ComProblem = os.PortGone(ComHandle) ? DeviceGoneProblem : problem;
  os.ClosePort(ComHandle);
  ComHandle = os::InvalidPortHandle;
  return false;
}

// ComWrite and ComRead sleep when their counter passes 1000; ComReadLine when it reaches it.
constexpr std::uint32_t TransferYieldPeriod = 1001;
constexpr std::uint32_t LineYieldPeriod = 1000;

bool Configure(os::SerialPlatform& os, os::PortHandle port) {
  os::LineState state;
  if (!os.GetLineState(port, state)) return false;
  state.BaudRate = OpenSpeed;
  state.ByteSize = 8;
  state.Parity = os::NoParity;
  state.StopBits = os::OneStopBit;
  state.ClearFlags();
  state.fBinary = true;
  state.fDtrControl = os::DtrControlEnable;
  if (!os.SetLineState(port, state)) return false;

  os::PortTimeouts timeouts;
  if (!os.GetTimeouts(port, timeouts)) return false;
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 1000;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 2000;
  return os.SetTimeouts(port, timeouts);
}

}  // namespace

ShortPortReads::ShortPortReads(std::uint32_t ms)
    : haveSaved_(os::Platform().GetTimeouts(ComHandle, saved_)) {
  if (!haveSaved_) return;
  os::PortTimeouts shortRead = saved_;
  shortRead.ReadTotalTimeoutConstant = ms;
  os::Platform().SetTimeouts(ComHandle, shortRead);
}

ShortPortReads::~ShortPortReads() {
  if (haveSaved_) os::Platform().SetTimeouts(ComHandle, saved_);
}

bool ComOpen(const std::string& portPath) {
  os::SerialPlatform& os = os::Platform();
  ComTimeout = OpenTimeout;
  ComProblem.clear();
  ComDeviceGone = false;
  ComHandle = os.OpenPort(portPath);
  if (ComHandle == os::InvalidPortHandle) {
    ComProblem = os.LastOpenFailure().reason;
    return false;
  }
  if (!Configure(os, ComHandle)) return GiveUpOpen(os, "the port refused its line settings");
  // The break tells the device that a host has come onto the line.
  os.SetBreak(ComHandle);
  os.Sleep(BreakMs);
  os.ClearBreak(ComHandle);
  os.Sleep(BreakMs);
  os.Purge(ComHandle);
  // Their results matter only where they said that the device has gone.
  if (os.PortGone(ComHandle)) return GiveUpOpen(os, DeviceGoneProblem);
  return true;
}

bool ComSetBaudRate(os::PortHandle handle, std::uint32_t speed) {
  os::SerialPlatform& os = os::Platform();
  os::LineState state;
  if (os.GetLineState(handle, state)) {
    state.BaudRate = speed;
    if (os.SetLineState(handle, state)) return true;
  }
  // Nobody looks at the result, but a device that has gone is gone for the transfers too.
  NoteFailedCall(os);
  return false;
}

bool ComClose() {
  if (ComHandle != os::InvalidPortHandle) {
    os::Platform().ClosePort(ComHandle);
    ComHandle = os::InvalidPortHandle;
  }
  return true;
}

bool ComWrite(const void* buffer, std::int32_t count) {
  os::SerialPlatform& os = os::Platform();
  const std::uint32_t start = os.TickCount();
  if (count <= 0) return true;
  if (ComDeviceGone) return false;
  const auto* position = static_cast<const std::uint8_t*>(buffer);
  auto outstanding = static_cast<std::uint32_t>(count);
  Yielder yielder(TransferYieldPeriod);
  for (;;) {
    if (AbortRequested) return false;
    if (DeadlinePassed(os, start)) return false;
    std::uint32_t written = 0;
    if (!os.Write(ComHandle, position, std::min(WritePiece, outstanding), written)) {
      NoteFailedCall(os);
      return false;
    }
    outstanding -= written;
    position += written;
    if (outstanding == 0) return true;
    yielder.Turn(os);
  }
}

bool ComRead(void* buffer, std::int32_t count) {
  os::SerialPlatform& os = os::Platform();
  const std::uint32_t start = os.TickCount();
  if (count <= 0) return true;
  if (ComDeviceGone) return false;
  auto* position = static_cast<std::uint8_t*>(buffer);
  auto outstanding = static_cast<std::uint32_t>(count);
  Yielder yielder(TransferYieldPeriod);
  for (;;) {
    // A cancelled read counts as done: the caller's next write fails and ends the run.
    if (AbortRequested) return true;
    if (DeadlinePassed(os, start)) return false;
    std::uint32_t got = 0;
    if (!os.Read(ComHandle, position, outstanding, got)) {
      NoteFailedCall(os);
      return false;
    }
    outstanding -= got;
    position += got;
    if (outstanding == 0) return true;
    yielder.Turn(os);
  }
}

bool ComReadLine(std::string& line) {
  if (ComHandle == os::InvalidPortHandle || AbortRequested || ComDeviceGone) return false;
  os::SerialPlatform& os = os::Platform();
  line.clear();
  const std::uint32_t start = os.TickCount();
  Yielder yielder(LineYieldPeriod);
  for (;;) {
    if (AbortRequested) return false;
    std::uint8_t byte = 0;
    std::uint32_t got = 0;
    if (!os.Read(ComHandle, &byte, 1, got)) {
      NoteFailedCall(os);
      return false;
    }
    if (got == 1) {
      if (byte == '\r') return true;
      if (line.size() == MaxLineLength) {
        ComProblem =
            "the device sent a line longer than " + std::to_string(MaxLineLength) + " bytes";
        return false;
      }
      line.push_back(static_cast<char>(byte));
    }
    // Tested after the read, so that a CR arriving late still ends the line.
    if (DeadlinePassed(os, start)) return false;
    yielder.Turn(os);
  }
}

void ResetComState() {
  ComHandle = os::InvalidPortHandle;
  ComTimeout = 0;
  ComProblem.clear();
  ComDeviceGone = false;
}
