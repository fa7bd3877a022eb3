#pragma once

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

// Why the character device at `path` must not be opened, or empty when nothing speaks
// against it: "in use by PID 1234 (minicom)" for a process that has it open or a UUCP lock
// file of a live process, "the system console" for a console of the kernel.
std::string PortBusyReason(const std::string& path, const PosixRoots& roots = {});

// "in use by PID 1234 (minicom)": the process's name from its comm file.
std::string HolderText(int pid, const PosixRoots& roots);

}  // namespace os
