// The serial platform on Windows: the communications calls of kernel32, one for one.
// A port handle is the HANDLE itself, so the invalid value is INVALID_HANDLE_VALUE.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/os/GoneErrors.h"
#include "platform/os/OsPlatform.h"
#include "platform/os/WideText.h"
#include "platform/os/Words.h"

namespace os {

static_assert(Win32AccessDenied == ERROR_ACCESS_DENIED && Win32BadCommand == ERROR_BAD_COMMAND &&
              Win32GenFailure == ERROR_GEN_FAILURE &&
              Win32OperationAborted == ERROR_OPERATION_ABORTED &&
              Win32DeviceRemoved == ERROR_DEVICE_REMOVED);

namespace {

static_assert(sizeof(PortHandle) == sizeof(HANDLE));

HANDLE Win32Handle(PortHandle port) { return reinterpret_cast<HANDLE>(port); }

DCB ToDcb(const LineState& state) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = state.BaudRate;
  dcb.fBinary = state.fBinary;
  dcb.fParity = state.fParity;
  dcb.fOutxCtsFlow = state.fOutxCtsFlow;
  dcb.fOutxDsrFlow = state.fOutxDsrFlow;
  dcb.fDtrControl = state.fDtrControl & 3u;
  dcb.fDsrSensitivity = state.fDsrSensitivity;
  dcb.fTXContinueOnXoff = state.fTXContinueOnXoff;
  dcb.fOutX = state.fOutX;
  dcb.fInX = state.fInX;
  dcb.fErrorChar = state.fErrorChar;
  dcb.fNull = state.fNull;
  dcb.fRtsControl = state.fRtsControl & 3u;
  dcb.fAbortOnError = state.fAbortOnError;
  dcb.XonLim = state.XonLim;
  dcb.XoffLim = state.XoffLim;
  dcb.ByteSize = state.ByteSize;
  dcb.Parity = state.Parity;
  dcb.StopBits = state.StopBits;
  dcb.XonChar = state.XonChar;
  dcb.XoffChar = state.XoffChar;
  dcb.ErrorChar = state.ErrorChar;
  dcb.EofChar = state.EofChar;
  dcb.EvtChar = state.EvtChar;
  return dcb;
}

LineState FromDcb(const DCB& dcb) {
  LineState state;
  state.BaudRate = dcb.BaudRate;
  state.fBinary = dcb.fBinary != 0;
  state.fParity = dcb.fParity != 0;
  state.fOutxCtsFlow = dcb.fOutxCtsFlow != 0;
  state.fOutxDsrFlow = dcb.fOutxDsrFlow != 0;
  state.fDtrControl = static_cast<std::uint8_t>(dcb.fDtrControl);
  state.fDsrSensitivity = dcb.fDsrSensitivity != 0;
  state.fTXContinueOnXoff = dcb.fTXContinueOnXoff != 0;
  state.fOutX = dcb.fOutX != 0;
  state.fInX = dcb.fInX != 0;
  state.fErrorChar = dcb.fErrorChar != 0;
  state.fNull = dcb.fNull != 0;
  state.fRtsControl = static_cast<std::uint8_t>(dcb.fRtsControl);
  state.fAbortOnError = dcb.fAbortOnError != 0;
  state.XonLim = dcb.XonLim;
  state.XoffLim = dcb.XoffLim;
  state.ByteSize = dcb.ByteSize;
  state.Parity = dcb.Parity;
  state.StopBits = dcb.StopBits;
  state.XonChar = dcb.XonChar;
  state.XoffChar = dcb.XoffChar;
  state.ErrorChar = dcb.ErrorChar;
  state.EofChar = dcb.EofChar;
  state.EvtChar = dcb.EvtChar;
  return state;
}

std::string OpenErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Words("no such port");
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // Windows says "access denied" for a port that another program holds.
      return Words("in use by another program, or access denied");
    default:
      return "error " + std::to_string(error);
  }
}

class Win32SerialPlatform final : public SerialPlatform {
 public:
  PortHandle OpenPort(const std::string& devicePath) override {
    const HANDLE opened =
        ::CreateFileW(Utf8ToWide(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    const DWORD error = ::GetLastError();
    const std::lock_guard lock(mutex_);
    if (opened == INVALID_HANDLE_VALUE) {
      // A port that is missing or held may be plugged in or let go of.
      failure_ = {OpenErrorText(error), false};
      return InvalidPortHandle;
    }
    // A file, NUL or a console opens as well, but has no line state.
    DCB before{};
    before.DCBlength = sizeof before;
    if (::GetCommState(opened, &before) == 0) {
      ::CloseHandle(opened);
      failure_ = {"not a serial port", true};
      return InvalidPortHandle;
    }
    failure_ = {};
    const auto port = reinterpret_cast<PortHandle>(opened);
    ports_[port] = PortRecord{before};
    return port;
  }

  OpenFailure LastOpenFailure() override {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

  bool ClosePort(PortHandle port) override {
    // Only handles opened here: INVALID_HANDLE_VALUE doubles as the pseudo-handle of this
    // process, which CloseHandle would happily accept.
    DCB before{};
    {
      const std::lock_guard lock(mutex_);
      const auto found = ports_.find(port);
      if (found == ports_.end()) return false;
      before = found->second.before;
      ports_.erase(found);
    }
    return Release(port, before);
  }

  void CloseAll() {
    const std::lock_guard lock(mutex_);
    for (const auto& [port, open] : ports_) Release(port, open.before);
    ports_.clear();
  }

  bool GetLineState(PortHandle port, LineState& state) override {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!Noted(port, ::GetCommState(Win32Handle(port), &dcb) != 0)) return false;
    state = FromDcb(dcb);
    return true;
  }

  bool SetLineState(PortHandle port, const LineState& state) override {
    DCB dcb = ToDcb(state);
    return Noted(port, ::SetCommState(Win32Handle(port), &dcb) != 0);
  }

  bool GetTimeouts(PortHandle port, PortTimeouts& timeouts) override {
    COMMTIMEOUTS win{};
    if (!Noted(port, ::GetCommTimeouts(Win32Handle(port), &win) != 0)) return false;
    timeouts.ReadIntervalTimeout = win.ReadIntervalTimeout;
    timeouts.ReadTotalTimeoutMultiplier = win.ReadTotalTimeoutMultiplier;
    timeouts.ReadTotalTimeoutConstant = win.ReadTotalTimeoutConstant;
    timeouts.WriteTotalTimeoutMultiplier = win.WriteTotalTimeoutMultiplier;
    timeouts.WriteTotalTimeoutConstant = win.WriteTotalTimeoutConstant;
    return true;
  }

  bool SetTimeouts(PortHandle port, const PortTimeouts& timeouts) override {
    COMMTIMEOUTS win{};
    win.ReadIntervalTimeout = timeouts.ReadIntervalTimeout;
    win.ReadTotalTimeoutMultiplier = timeouts.ReadTotalTimeoutMultiplier;
    win.ReadTotalTimeoutConstant = timeouts.ReadTotalTimeoutConstant;
    win.WriteTotalTimeoutMultiplier = timeouts.WriteTotalTimeoutMultiplier;
    win.WriteTotalTimeoutConstant = timeouts.WriteTotalTimeoutConstant;
    return Noted(port, ::SetCommTimeouts(Win32Handle(port), &win) != 0);
  }

  bool SetBreak(PortHandle port) override {
    return Noted(port, ::SetCommBreak(Win32Handle(port)) != 0);
  }

  bool ClearBreak(PortHandle port) override {
    return Noted(port, ::ClearCommBreak(Win32Handle(port)) != 0);
  }

  bool Purge(PortHandle port) override {
    return Noted(port, ::PurgeComm(Win32Handle(port), PURGE_TXABORT | PURGE_RXABORT |
                                                          PURGE_TXCLEAR | PURGE_RXCLEAR) != 0);
  }

  bool PortGone(PortHandle port) override {
    const std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    return found != ports_.end() && found->second.gone;
  }

  bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    DWORD got = 0;
    const bool ok = ::ReadFile(Win32Handle(port), buffer, count, &got, nullptr) != 0;
    // A read that fails part way has still taken `got` bytes.
    bytesRead = got;
    return Noted(port, ok);
  }

  bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    DWORD sent = 0;
    const bool ok = ::WriteFile(Win32Handle(port), buffer, count, &sent, nullptr) != 0;
    bytesWritten = sent;
    return Noted(port, ok);
  }

  std::uint32_t TickCount() override { return ::GetTickCount(); }

  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }

 private:
  struct PortRecord {
    DCB before;
    // The device was seen to be gone.
    bool gone = false;
  };

  // Passes `ok` on; a failure whose error says that the device has gone marks the port so.
  bool Noted(PortHandle port, bool ok) {
    if (ok) return true;
    const DWORD error = ::GetLastError();
    const std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found != ports_.end() && Win32ErrorMeansGone(error)) found->second.gone = true;
    return false;
  }

  // Puts back the line state that the port had before it was opened here, and closes it.
  static bool Release(PortHandle port, DCB before) {
    ::SetCommState(Win32Handle(port), &before);
    return ::CloseHandle(Win32Handle(port)) != 0;
  }

  std::mutex mutex_;
  std::map<PortHandle, PortRecord> ports_;
  OpenFailure failure_;
};

}  // namespace

namespace {
Win32SerialPlatform& Win32() {
  static Win32SerialPlatform platform;
  return platform;
}
}  // namespace

SerialPlatform& OsPlatform() { return Win32(); }

void CloseAllPortsNow() { Win32().CloseAll(); }

}  // namespace os
