#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/os/FileLines.h"
#include "platform/os/PortHolders.h"

namespace os {

namespace {

namespace fs = std::filesystem;

// A decimal number of 0 or more, with blanks around it.
std::optional<int> Number(std::string_view text) {
  constexpr std::string_view Blanks = " \t\n";
  while (!text.empty() && Blanks.find(text.front()) != std::string_view::npos)
    text.remove_prefix(1);
  while (!text.empty() && Blanks.find(text.back()) != std::string_view::npos) text.remove_suffix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

bool Alive(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// The index of a pseudo-terminal's slave device (/dev/pts/N), when it is one.
std::optional<unsigned> PtyIndex(dev_t device) {
  constexpr unsigned FirstSlaveMajor = 136;
  constexpr unsigned SlaveMajors = 8;
  const unsigned major = ::major(device);
  if (major < FirstSlaveMajor || major >= FirstSlaveMajor + SlaveMajors) return std::nullopt;
  return (major - FirstSlaveMajor) * 256 + ::minor(device);
}

// Whether the descriptor is the master of pseudo-terminal `index`: its fdinfo says so.
bool IsPtyMaster(const fs::path& fdinfo, unsigned index) {
  std::ifstream in(fdinfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("tty-index:")) return Number(line.substr(10)) == static_cast<int>(index);
  }
  return false;
}

DeviceNode NodeOf(const struct stat& file) {
  return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_rdev)};
}

// Any process but this one with a descriptor on the device. The process that holds the
// master of a pseudo-terminal is the far end of the line, not a rival, even when it keeps
// the slave open too. Processes of other users are out of sight without privileges.
std::optional<int> OpenedBy(const struct stat& port, const PosixRoots& roots) {
  const std::optional<unsigned> ptyIndex = PtyIndex(port.st_rdev);
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator(roots.proc, error)) {
    const std::optional<int> pid = Number(process.path().filename().string());
    if (!pid || *pid == 0 || *pid == ::getpid()) continue;
    bool holdsDevice = false;
    bool holdsMaster = false;
    std::error_code unreadable;
    for (const fs::directory_entry& fd :
         fs::directory_iterator(process.path() / "fd", unreadable)) {
      struct stat target {};
      if (::stat(fd.path().c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) continue;
      if (SameDevice(NodeOf(port), NodeOf(target))) holdsDevice = true;
      if (ptyIndex && IsPtyMaster(process.path() / "fdinfo" / fd.path().filename(), *ptyIndex)) {
        holdsMaster = true;
      }
    }
    if (holdsDevice && !holdsMaster) return pid;
  }
  return std::nullopt;
}

// The live process that a UUCP lock file for the device names. The PID is written as
// text by today's programs and as a binary int by old ones.
std::optional<int> LockedBy(const std::string& name, const PosixRoots& roots) {
  for (const std::string& dir : roots.lockDirs) {
    std::ifstream in(fs::path(dir) / ("LCK.." + name), std::ios::binary);
    if (!in) continue;
    std::ostringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::optional<int> pid = Number(text);
    if (pid == 0) pid.reset();
    if (!pid && text.size() == sizeof(int)) {
      int binary = 0;
      text.copy(reinterpret_cast<char*>(&binary), sizeof binary);
      if (binary > 0) pid = binary;
    }
    if (pid && Alive(*pid)) return pid;
  }
  return std::nullopt;
}

// /dev/tty, which names each process's controlling terminal, and /dev/console.
constexpr unsigned TtyAliasMajor = 5;
constexpr unsigned ControllingTerminalMinor = 0;
constexpr unsigned ConsoleMinor = 1;

bool IsConsole(dev_t device, const PosixRoots& roots) {
  if (device == ::makedev(TtyAliasMajor, ConsoleMinor)) return true;
  std::istringstream active(FirstLine(fs::path(roots.sys) / "class/tty/console/active"));
  std::string name;
  while (active >> name) {
    const std::string numbers = FirstLine(fs::path(roots.sys) / "class/tty" / name / "dev");
    const std::size_t colon = numbers.find(':');
    if (colon == std::string::npos) continue;
    const std::optional<int> major = Number(std::string_view(numbers).substr(0, colon));
    const std::optional<int> minor = Number(std::string_view(numbers).substr(colon + 1));
    if (major && minor && ::major(device) == static_cast<unsigned>(*major) &&
        ::minor(device) == static_cast<unsigned>(*minor)) {
      return true;
    }
  }
  return false;
}

// The controlling terminal from the process's stat line: the seventh field, after the
// command name in parentheses, which may itself hold blanks and parentheses.
std::optional<dev_t> ControllingTerminal(const PosixRoots& roots) {
  const std::string stat = FirstLine(fs::path(roots.proc) / "self/stat");
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(nameEnd + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, terminal = 0;
  if (!(fields >> state >> parent >> group >> session >> terminal) || terminal == 0) {
    return std::nullopt;
  }
  const auto code = static_cast<unsigned long>(terminal);
  return ::makedev((code >> 8) & 0xFFF, (code & 0xFF) | ((code >> 12) & 0xFFF00));
}

bool IsOwnTerminal(dev_t device, const PosixRoots& roots) {
  if (device == ::makedev(TtyAliasMajor, ControllingTerminalMinor)) return true;
  if (ControllingTerminal(roots) == device) return true;
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat standard {};
    if (::isatty(fd) != 0 && ::fstat(fd, &standard) == 0 && standard.st_rdev == device) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ReservedTerminalReason(std::uint64_t device, const PosixRoots& roots) {
  if (IsConsole(device, roots)) return "the system console";
  if (IsOwnTerminal(device, roots)) return "the terminal this program runs in";
  return {};
}

bool SameDevice(const DeviceNode& port, const DeviceNode& open) {
  if (port.device != open.device) return false;
  return !PtyIndex(static_cast<dev_t>(port.device)) || port.fileSystem == open.fileSystem;
}

std::string HolderText(int pid, const PosixRoots& roots) {
  const std::string name = FirstLine(fs::path(roots.proc) / std::to_string(pid) / "comm");
  return "in use by PID " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

std::string PortBusyReason(const std::string& path, const PosixRoots& roots) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) return {};
  std::error_code error;
  const fs::path real = fs::canonical(path, error);
  if (const std::optional<int> pid =
          LockedBy((error ? fs::path(path) : real).filename().string(), roots)) {
    return HolderText(*pid, roots);
  }
  if (const std::optional<int> pid = OpenedBy(device, roots)) {
    return HolderText(*pid, roots);
  }
  return {};
}

}  // namespace os
