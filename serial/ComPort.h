#pragma once

#include <cstdint>
#include <string>

#include "os/SerialPlatform.h"

// The serial port link: the only code that opens, configures and closes the port.
// Runs on the update worker's thread only.

// The open port, or os::InvalidPortHandle while none is open.
extern os::PortHandle ComHandle;
// Deadline of each single ComWrite, ComRead and ComReadLine call, in milliseconds.
extern std::uint32_t ComTimeout;

// Opens and configures the port at 19200 bit/s 8N1, DTR on, RTS off, then sends a
// 500 ms break and purges. Takes at least one second when it succeeds.
bool ComOpen(const std::string& portPath);
// Replaces the line speed alone. Callers never examine the result.
bool ComSetBaudRate(os::PortHandle handle, std::uint32_t speed);
// Closes the port if one is open. Always true.
bool ComClose();
// Sends `count` bytes in pieces of at most 8. False on deadline, refused write or cancel.
bool ComWrite(const void* buffer, std::int32_t count);
// Reads exactly `count` bytes. True when all arrived, and also when cancelled (the
// unread bytes of the buffer then keep what they held).
bool ComRead(void* buffer, std::int32_t count);
// Reads bytes up to a CR into `line`, without the CR. True when the CR arrived.
bool ComReadLine(std::string& line);

// Puts ComHandle and ComTimeout back to their start values (tests).
void ResetComState();
