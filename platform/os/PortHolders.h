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

// A character device as stat shows it: the file system its node is on (st_dev) and the
// device it stands for (st_rdev).
struct DeviceNode {
  std::uint64_t fileSystem = 0;
  std::uint64_t device = 0;
};

// Whether a file that a process has open is the port: the same device, and for a
// pseudo-terminal also the same devpts instance, since every container numbers its own
// pseudo-terminals from 0. A real device is the same one through any container's /dev.
bool SameDevice(const DeviceNode& port, const DeviceNode& open);

// "in use by PID 1234 (minicom)": the process's name from its comm file.
std::string HolderText(int pid, const PosixRoots& roots);

}  // namespace os
