#pragma once

#include <cerrno>
#include <cstdint>

// The errors by which an operating system says that an open port's device has gone (a USB
// adapter pulled out), as opposed to a line that is merely silent or noisy.
namespace os {

// read, write or ioctl on the open terminal: the driver hung it up (EIO), or the device
// behind it went away (ENODEV, ENXIO).
constexpr bool PosixErrorMeansGone(int error) {
  return error == EIO || error == ENODEV || error == ENXIO;
}

// Win32 error codes, by value so that the table can be read (and tested) on any system.
inline constexpr std::uint32_t Win32AccessDenied = 5;        // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t Win32BadCommand = 22;         // ERROR_BAD_COMMAND
inline constexpr std::uint32_t Win32GenFailure = 31;         // ERROR_GEN_FAILURE
inline constexpr std::uint32_t Win32OperationAborted = 995;  // ERROR_OPERATION_ABORTED
inline constexpr std::uint32_t Win32DeviceRemoved = 1617;    // ERROR_DEVICE_REMOVED

// A call on a port that was open: USB serial drivers fail every request this way once
// their device has been removed. Access denied counts only after the open, where it
// cannot mean a port held by another program.
constexpr bool Win32ErrorMeansGone(std::uint32_t error) {
  return error == Win32DeviceRemoved || error == Win32BadCommand || error == Win32GenFailure ||
         error == Win32OperationAborted || error == Win32AccessDenied;
}

}  // namespace os
