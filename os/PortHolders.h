#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Who else holds a serial device on a POSIX system. Where the system keeps what is looked
// at can be moved for tests.
namespace os {

struct PosixRoots {
  std::string proc = "/proc";
  std::string sys = "/sys";
  std::vector<std::string> lockDirs = {"/var/lock", "/run/lock"};
};

// Why the terminal with device number `device` (a dev_t) is never a port, or empty: "the system
// console" for a console of the kernel (and /dev/console), "the terminal this program runs in" for
// the program's controlling terminal (and /dev/tty, which stands for it) or a terminal that its
// standard input, output or error is on.
std::string ReservedTerminalReason(std::uint64_t device, const PosixRoots& roots = {});

// Who holds the character device at `path`, or empty when nobody does: "in use by PID 1234
// (minicom)" for a process that has it open or a UUCP lock file of a live process.
std::string PortBusyReason(const std::string& path, const PosixRoots& roots = {});

// "in use by PID 1234 (minicom)": the process's name from its comm file.
std::string HolderText(int pid, const PosixRoots& roots);

}  // namespace os
