#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os/SerialPlatform.h"

// The serial port link: the only code that opens, configures and closes the port.
// Runs on the update worker's thread only.

// The open port, or os::InvalidPortHandle while none is open.
extern os::PortHandle ComHandle;
// Deadline of each single ComWrite, ComRead and ComReadLine call, in milliseconds.
extern std::uint32_t ComTimeout;
// What went wrong on the link where more is known than that the device was silent, in a
// few English words for the command line: why the port did not open, a line longer than
// any reply. Empty otherwise; each ComOpen starts it afresh.
extern std::string ComProblem;
// Set once the system has said that the open port's device is gone (a USB adapter pulled
// out): from then on every transfer fails at once, and ComProblem says so. Each ComOpen
// clears it.
extern bool ComDeviceGone;

// The longest line that ComReadLine takes. Every reply of the device is a short line (a
// version line names the model, the version and perhaps a date); a longer one is no reply
// and would otherwise be limited only by the line read's deadline.
inline constexpr std::size_t MaxLineLength = 256;

// Opens and configures the port at 19200 bit/s 8N1, DTR on, RTS off, then sends a
// 500 ms break and purges. Takes at least one second when it succeeds; fails when the
// port's device has gone meanwhile.
bool ComOpen(const std::string& portPath);
// Replaces the line speed alone. Callers never examine the result; a failure that says
// that the device has gone sets ComDeviceGone.
bool ComSetBaudRate(os::PortHandle handle, std::uint32_t speed);
// Closes the port if one is open. Always true.
bool ComClose();
// Sends `count` bytes in pieces of at most 8. False on deadline, refused write or cancel.
bool ComWrite(const void* buffer, std::int32_t count);
// Reads exactly `count` bytes. True when all arrived, and also when cancelled (the
// unread bytes of the buffer then keep what they held).
bool ComRead(void* buffer, std::int32_t count);
// Reads bytes up to a CR into `line`, without the CR. True when the CR arrived; false
// also when more than MaxLineLength bytes came before it.
bool ComReadLine(std::string& line);

// While it lives, a read of the open port that nothing answers gives up after `ms` instead
// of the port's whole read timeout: the way for a deadline shorter than that to hold.
class ShortPortReads {
 public:
  explicit ShortPortReads(std::uint32_t ms);
  ~ShortPortReads();
  ShortPortReads(const ShortPortReads&) = delete;
  ShortPortReads& operator=(const ShortPortReads&) = delete;

 private:
  os::PortTimeouts saved_;
  bool haveSaved_;
};

// Puts ComHandle and ComTimeout back to their start values (tests).
void ResetComState();
