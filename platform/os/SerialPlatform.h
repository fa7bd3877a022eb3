#pragma once

#include <cstdint>
#include <string>

// What the operating system gives the serial link: an exclusively opened port, its
// line state and timeouts, break, purge, blocking transfers with a port timeout, a
// wrapping millisecond tick count and a sleep. One implementation per OS, chosen by
// CMake, plus an in-memory fake on a virtual clock for tests.
namespace os {

// Opaque handle of an open port; the invalid value has all bits set, as on Win32.
using PortHandle = std::uintptr_t;
inline constexpr PortHandle InvalidPortHandle = ~PortHandle{0};

inline constexpr std::uint8_t NoParity = 0;
inline constexpr std::uint8_t OneStopBit = 0;
inline constexpr std::uint8_t DtrControlDisable = 0;
inline constexpr std::uint8_t DtrControlEnable = 1;
inline constexpr std::uint8_t RtsControlDisable = 0;
inline constexpr std::uint8_t RtsControlEnable = 1;

// The line state of a port, field for field the Win32 DCB.
struct LineState {
  std::uint32_t BaudRate = 0;
  bool fBinary = false;
  bool fParity = false;
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  std::uint8_t fDtrControl = DtrControlDisable;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = false;
  bool fOutX = false;
  bool fInX = false;
  bool fErrorChar = false;
  bool fNull = false;
  std::uint8_t fRtsControl = RtsControlDisable;
  bool fAbortOnError = false;
  std::uint16_t XonLim = 0;
  std::uint16_t XoffLim = 0;
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = NoParity;
  std::uint8_t StopBits = OneStopBit;
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;

  // Clears every flag of the DCB's flags word (fBinary up to fAbortOnError).
  void ClearFlags();
  bool operator==(const LineState&) const = default;
};

// The port timeouts, field for field the Win32 COMMTIMEOUTS, in milliseconds.
struct PortTimeouts {
  std::uint32_t ReadIntervalTimeout = 0;
  std::uint32_t ReadTotalTimeoutMultiplier = 0;
  std::uint32_t ReadTotalTimeoutConstant = 0;
  std::uint32_t WriteTotalTimeoutMultiplier = 0;
  std::uint32_t WriteTotalTimeoutConstant = 0;
  bool operator==(const PortTimeouts&) const = default;
};

// Why the latest open of a port failed.
struct OpenFailure {
  // A few English words for the command line ("no such port", "in use by PID 1234
  // (minicom)"); empty after a successful open or when unknown.
  std::string reason;
  // The path is no serial port and waiting will not make it one: a regular file, a
  // terminal that is no serial line, a console, the program's own terminal. A port that is
  // missing or held by another program may come back and does not last.
  bool lasting = false;
};

class SerialPlatform {
 public:
  virtual ~SerialPlatform() = default;

  // CreateFileA on a device path ("\\.\COM1"), read/write, share mode 0, synchronous.
  // InvalidPortHandle when the port does not exist, another opener holds it or it is no
  // serial port; on POSIX also when another process has the device open, a UUCP lock file
  // of a live process names it, or it is a console of the kernel or this program's own
  // terminal.
  virtual PortHandle OpenPort(const std::string& devicePath) = 0;
  virtual OpenFailure LastOpenFailure() { return {}; }
  // CloseHandle. The line settings that the port had before OpenPort are put back.
  virtual bool ClosePort(PortHandle port) = 0;

  // GetCommState / SetCommState: false on failure.
  virtual bool GetLineState(PortHandle port, LineState& state) = 0;
  virtual bool SetLineState(PortHandle port, const LineState& state) = 0;
  // GetCommTimeouts / SetCommTimeouts: false on failure.
  virtual bool GetTimeouts(PortHandle port, PortTimeouts& timeouts) = 0;
  virtual bool SetTimeouts(PortHandle port, const PortTimeouts& timeouts) = 0;

  // SetCommBreak / ClearCommBreak.
  virtual bool SetBreak(PortHandle port) = 0;
  virtual bool ClearBreak(PortHandle port) = 0;
  // PurgeComm with all four flags: ends transfers under way, empties both queues.
  virtual bool Purge(PortHandle port) = 0;

  // ReadFile: returns when `count` bytes arrived or the read timeout of the port ran
  // out; a short count (even zero) is success. False only when the read itself failed;
  // `bytesRead` then still counts the bytes that arrived before it.
  virtual bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                    std::uint32_t& bytesRead) = 0;
  // WriteFile: returns when all bytes are out or the write timeout ran out; a short
  // count is success. False only when the write itself failed; `bytesWritten` then still
  // counts the bytes that went out before it.
  virtual bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) = 0;

  // Whether the system has said that the open port's device is gone (a USB adapter pulled
  // out): a call on it failed with an error that means so, or its node has disappeared.
  // Every transfer on it fails from then on.
  virtual bool PortGone(PortHandle port) = 0;

  // GetTickCount: milliseconds since an arbitrary origin, wrapping at 2^32.
  virtual std::uint32_t TickCount() = 0;
  // Sleep: suspends the calling thread.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The platform of this process: the real one unless another was installed.
SerialPlatform& Platform();
// Closes every port that this process opened through the operating system, putting back
// what opening it changed, for a program that is about to end at once. Safe while a
// worker is inside a transfer on one of them; nothing may use them afterwards.
void CloseAllPortsNow();
// Installs a platform for the whole process (a test's fake, or the wire trace around the
// real one); nullptr puts the real one back. Call only while no worker runs.
void InstallPlatform(SerialPlatform* platform);

}  // namespace os
