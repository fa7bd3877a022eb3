// The serial platform on POSIX: termios, poll and a monotonic clock. A port handle is
// the file descriptor; the table of open ports holds each one's timeouts, which the
// terminal driver has no place for.

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/os/GoneErrors.h"
#include "platform/os/OsPlatform.h"
#include "platform/os/PortHolders.h"
#include "platform/os/PosixDevicePath.h"
#include "platform/os/Words.h"

namespace os {

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

constexpr std::uint8_t OddParity = 1;
constexpr std::uint8_t EvenParity = 2;
constexpr std::uint8_t TwoStopBits = 2;

struct SpeedCode {
  std::uint32_t bitsPerSecond;
  speed_t code;
};

constexpr SpeedCode Speeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

std::optional<speed_t> CodeForSpeed(std::uint32_t bitsPerSecond) {
  for (const SpeedCode& speed : Speeds) {
    if (speed.bitsPerSecond == bitsPerSecond) return speed.code;
  }
  return std::nullopt;
}

std::uint32_t SpeedForCode(speed_t code) {
  for (const SpeedCode& speed : Speeds) {
    if (speed.code == code) return speed.bitsPerSecond;
  }
  return 0;
}

constexpr tcflag_t CharSizes[] = {CS5, CS6, CS7, CS8};

bool EqualsIgnoreCase(std::string_view text, std::string_view upper) {
  return std::equal(text.begin(), text.end(), upper.begin(), upper.end(),
                    [](char a, char b) { return (a & ~0x20) == b; });
}

// A device without modem lines (a pseudo-terminal) refuses the request with ENOTTY or
// EINVAL: it has no DTR or RTS to hold, which is no failure.
bool SetModemLine(int fd, int line, bool on) {
  int bits = line;
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  return errno == ENOTTY || errno == EINVAL;
}

// The total time bound of a transfer as COMMTIMEOUTS gives it: none when multiplier and
// constant are both zero, except that a read with an all-ones interval then returns at once.
std::optional<Millis> TotalTimeout(std::uint32_t multiplier, std::uint32_t constant,
                                   std::uint32_t count, bool returnAtOnce) {
  if (multiplier == 0 && constant == 0) {
    return returnAtOnce ? std::optional<Millis>(Millis{0}) : std::nullopt;
  }
  return Millis{std::uint64_t{multiplier} * count + constant};
}

// Moves bytes with `step` (one non-blocking read or write from an offset) until `count`
// are done or `limit` has passed, sleeping in poll for `event` in between. Running out of
// time is success with a short count; only errors of the descriptor are failures.
template <typename Step>
bool Transfer(int fd, short event, std::uint32_t count, std::optional<Millis> limit,
              std::uint32_t& done, Step step) {
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  done = 0;
  while (done < count) {
    const ssize_t moved = step(done);
    if (moved > 0) {
      done += static_cast<std::uint32_t>(moved);
      continue;
    }
    // A read of 0 bytes on a terminal in raw mode means the line hung up.
    if (moved == 0) {
      errno = EIO;
      return false;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int wait = -1;
    if (limit) {
      const Clock::duration left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return true;
      wait =
          static_cast<int>(std::min<Millis::rep>(std::chrono::ceil<Millis>(left).count(), INT_MAX));
    }
    pollfd polled{fd, event, 0};
    const int ready = ::poll(&polled, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) return true;
    if ((polled.revents & POLLNVAL) != 0) {
      errno = EBADF;
      return false;
    }
    if ((polled.revents & POLLERR) != 0 || (polled.revents & event) == 0) {
      errno = EIO;  // hung up
      return false;
    }
  }
  return true;
}

// "permission denied", with the group that the device belongs to when the user is not in it.
std::string PermissionText(const std::string& path) {
  std::string text = "permission denied";
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0) return text;
  gid_t groups[256];
  const int count = ::getgroups(static_cast<int>(std::size(groups)), groups);
  const bool member =
      device.st_gid == ::getegid() ||
      std::find(groups, groups + std::max(count, 0), device.st_gid) != groups + std::max(count, 0);
  if (member) return text;
  const group* owner = ::getgrgid(device.st_gid);
  return text + " (user not in group " +
         (owner != nullptr ? std::string(owner->gr_name) : std::to_string(device.st_gid)) + ")";
}

// A port that is missing now may be plugged in, and permissions may be set by the device
// manager a moment after the node appears; a node with no hardware behind it stays so.
OpenFailure OpenErrorFailure(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return {Words("no such port"), false};
    case ENXIO:
    case ENODEV:
    case EIO:  // a serial device node without a UART behind it
      return {Words("no such port"), true};
    case EACCES:
    case EPERM:
      return {PermissionText(path), false};
    default:
      return {std::strerror(error), true};
  }
}

OpenFailure BusyFailure(const std::string& path) {
  const std::string holder = PortBusyReason(path);
  return {holder.empty() ? "in use" : holder, false};
}

// What a port had before it was opened here, and its timeouts while it is.
struct OpenPortState {
  std::string path;
  // The device was seen to be gone.
  bool gone = false;
  PortTimeouts timeouts;
  termios before{};
  // The driver's flags, when low latency was switched on here.
  std::optional<serial_struct> driverBefore;
};

// Asks the driver to pass on received bytes at once: a USB adapter otherwise holds them
// for its latency timer (16 ms on FTDI), on every exchange. Drivers without the request
// (a pseudo-terminal) or that refuse it are left as they are.
std::optional<serial_struct> RequestLowLatency(int fd) {
  serial_struct before{};
  if (::ioctl(fd, TIOCGSERIAL, &before) != 0 || (before.flags & ASYNC_LOW_LATENCY) != 0) {
    return std::nullopt;
  }
  serial_struct fast = before;
  fast.flags |= ASYNC_LOW_LATENCY;
  if (::ioctl(fd, TIOCSSERIAL, &fast) != 0) return std::nullopt;
  return before;
}

class PosixSerialPlatform final : public SerialPlatform {
 public:
  PortHandle OpenPort(const std::string& devicePath) override {
    OpenFailure failure;
    OpenPortState state;
    state.path = PosixDevicePath(devicePath);
    const int fd = Open(state.path, state, failure);
    const std::lock_guard lock(mutex_);
    failure_ = failure;
    if (fd < 0) return InvalidPortHandle;
    ports_[Handle(fd)] = state;
    return Handle(fd);
  }

  OpenFailure LastOpenFailure() override {
    const std::lock_guard lock(mutex_);
    return failure_;
  }

  bool ClosePort(PortHandle port) override {
    OpenPortState state;
    {
      const std::lock_guard lock(mutex_);
      const auto found = ports_.find(port);
      if (found == ports_.end()) return false;
      state = found->second;
      ports_.erase(found);
    }
    return Release(port, state);
  }

  void CloseAll() {
    const std::lock_guard lock(mutex_);
    for (const auto& [port, state] : ports_) Release(port, state);
    ports_.clear();
  }

  bool GetLineState(PortHandle port, LineState& state) override {
    termios settings{};
    if (!IsOpen(port) || !Noted(port, ::tcgetattr(Fd(port), &settings) == 0)) return false;
    state = LineState{};
    state.BaudRate = SpeedForCode(::cfgetospeed(&settings));
    state.fBinary = true;
    state.fParity = (settings.c_iflag & INPCK) != 0;
    state.fOutxCtsFlow = (settings.c_cflag & CRTSCTS) != 0;
    state.fOutX = (settings.c_iflag & IXON) != 0;
    state.fInX = (settings.c_iflag & IXOFF) != 0;
    for (std::size_t i = 0; i < std::size(CharSizes); ++i) {
      if ((settings.c_cflag & CSIZE) == CharSizes[i])
        state.ByteSize = static_cast<std::uint8_t>(5 + i);
    }
    if ((settings.c_cflag & PARENB) != 0) {
      state.Parity = (settings.c_cflag & PARODD) != 0 ? OddParity : EvenParity;
    }
    state.StopBits = (settings.c_cflag & CSTOPB) != 0 ? TwoStopBits : OneStopBit;
    state.XonChar = static_cast<char>(settings.c_cc[VSTART]);
    state.XoffChar = static_cast<char>(settings.c_cc[VSTOP]);
    state.EofChar = static_cast<char>(settings.c_cc[VEOF]);
    int lines = 0;
    if (::ioctl(Fd(port), TIOCMGET, &lines) == 0) {
      state.fDtrControl = (lines & TIOCM_DTR) != 0 ? DtrControlEnable : DtrControlDisable;
      state.fRtsControl = (lines & TIOCM_RTS) != 0 ? RtsControlEnable : RtsControlDisable;
    }
    return true;
  }

  bool SetLineState(PortHandle port, const LineState& state) override {
    const std::optional<speed_t> speed = CodeForSpeed(state.BaudRate);
    // What termios cannot do is refused rather than quietly left out.
    const bool expressible =
        speed && state.ByteSize >= 5 && state.ByteSize <= 8 && state.Parity <= EvenParity &&
        (state.StopBits == OneStopBit || state.StopBits == TwoStopBits) &&
        state.fDtrControl <= DtrControlEnable && state.fRtsControl <= RtsControlEnable &&
        !state.fOutxDsrFlow && !state.fDsrSensitivity && !state.fErrorChar && !state.fNull &&
        !state.fAbortOnError;
    termios settings{};
    if (!expressible || !IsOpen(port) || !Noted(port, ::tcgetattr(Fd(port), &settings) == 0)) {
      return false;
    }
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    settings.c_cflag |= CharSizes[state.ByteSize - 5] | CLOCAL | CREAD;
    if (state.Parity != NoParity) settings.c_cflag |= PARENB;
    if (state.Parity == OddParity) settings.c_cflag |= PARODD;
    if (state.StopBits == TwoStopBits) settings.c_cflag |= CSTOPB;
    if (state.fOutxCtsFlow) settings.c_cflag |= CRTSCTS;
    settings.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    if (state.fParity) settings.c_iflag |= INPCK;
    if (state.fOutX) settings.c_iflag |= IXON;
    if (state.fInX) settings.c_iflag |= IXOFF;
    settings.c_cc[VSTART] = static_cast<cc_t>(state.XonChar);
    settings.c_cc[VSTOP] = static_cast<cc_t>(state.XoffChar);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, *speed) != 0 || ::cfsetospeed(&settings, *speed) != 0 ||
        ::tcsetattr(Fd(port), TCSANOW, &settings) != 0) {
      return Noted(port, false);
    }
    // tcsetattr succeeds when any part of the request was taken; check the parts that count.
    constexpr tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    termios applied{};
    if (::tcgetattr(Fd(port), &applied) != 0 || ::cfgetospeed(&applied) != *speed ||
        (applied.c_cflag & framing) != (settings.c_cflag & framing)) {
      return false;
    }
    return SetModemLine(Fd(port), TIOCM_DTR, state.fDtrControl == DtrControlEnable) &&
           SetModemLine(Fd(port), TIOCM_RTS, state.fRtsControl == RtsControlEnable);
  }

  bool GetTimeouts(PortHandle port, PortTimeouts& timeouts) override {
    const std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found == ports_.end()) return false;
    timeouts = found->second.timeouts;
    return true;
  }

  bool SetTimeouts(PortHandle port, const PortTimeouts& timeouts) override {
    const std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found == ports_.end()) return false;
    found->second.timeouts = timeouts;
    return true;
  }

  bool SetBreak(PortHandle port) override {
    return IsOpen(port) && Noted(port, ::ioctl(Fd(port), TIOCSBRK) == 0);
  }

  bool ClearBreak(PortHandle port) override {
    return IsOpen(port) && Noted(port, ::ioctl(Fd(port), TIOCCBRK) == 0);
  }

  bool Purge(PortHandle port) override {
    return IsOpen(port) && Noted(port, ::tcflush(Fd(port), TCIOFLUSH) == 0);
  }

  bool PortGone(PortHandle port) override {
    const std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    return found != ports_.end() && found->second.gone;
  }

  bool Read(PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    bytesRead = 0;
    PortTimeouts timeouts;
    if (!GetTimeouts(port, timeouts)) return false;
    const int fd = Fd(port);
    const std::optional<Millis> limit =
        TotalTimeout(timeouts.ReadTotalTimeoutMultiplier, timeouts.ReadTotalTimeoutConstant, count,
                     timeouts.ReadIntervalTimeout == ~std::uint32_t{0});
    return Noted(port, Transfer(fd, POLLIN, count, limit, bytesRead, [&](std::uint32_t done) {
                   return ::read(fd, buffer + done, count - done);
                 }));
  }

  bool Write(PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    bytesWritten = 0;
    PortTimeouts timeouts;
    if (!GetTimeouts(port, timeouts)) return false;
    const int fd = Fd(port);
    const std::optional<Millis> limit = TotalTimeout(
        timeouts.WriteTotalTimeoutMultiplier, timeouts.WriteTotalTimeoutConstant, count, false);
    return Noted(port, Transfer(fd, POLLOUT, count, limit, bytesWritten, [&](std::uint32_t done) {
                   return ::write(fd, buffer + done, count - done);
                 }));
  }

  std::uint32_t TickCount() override {
    const auto sinceStart = std::chrono::duration_cast<Millis>(Clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(sinceStart.count());
  }

  void Sleep(std::uint32_t milliseconds) override {
    std::this_thread::sleep_for(Millis{milliseconds});
  }

 private:
  static PortHandle Handle(int fd) { return static_cast<PortHandle>(fd); }

  // Passes `ok` on; a failure whose error, or whose vanished node, says that the device has
  // gone marks the port so.
  bool Noted(PortHandle port, bool ok) {
    if (ok) return true;
    const int error = errno;
    const std::lock_guard lock(mutex_);
    const auto found = ports_.find(port);
    if (found == ports_.end()) return false;
    struct stat node {};
    if (PosixErrorMeansGone(error) ||
        (::stat(found->second.path.c_str(), &node) != 0 && errno == ENOENT)) {
      found->second.gone = true;
    }
    return false;
  }
  static int Fd(PortHandle port) { return static_cast<int>(port); }

  // Opens the device after making sure that nobody else uses it, and notes what it had.
  static int Open(const std::string& path, OpenPortState& state, OpenFailure& failure) {
    struct stat device {};
    if (::stat(path.c_str(), &device) != 0) {
      failure = OpenErrorFailure(errno, path);
      return -1;
    }
    if (!S_ISCHR(device.st_mode)) {
      failure = {"not a serial port", true};
      return -1;
    }
    // A console or this program's own terminal is not even opened.
    if (const std::string reserved = ReservedTerminalReason(device.st_rdev); !reserved.empty()) {
      failure = {reserved, true};
      return -1;
    }
    // Opening a terminal that others hold changes nothing for them: the line hangs up
    // only at its last close.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      failure = errno == EBUSY ? BusyFailure(path) : OpenErrorFailure(errno, path);
      return -1;
    }
    if (::isatty(fd) == 0 || ::tcgetattr(fd, &state.before) != 0) {
      ::close(fd);
      failure = {"not a serial port", true};
      return -1;
    }
    if (const std::string busy = PortBusyReason(path); !busy.empty()) {
      ::close(fd);
      failure = {busy, false};
      return -1;
    }
    // The lock comes before the exclusive flag: an opener that is refused must leave the
    // flag of the terminal that someone else holds alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
      ::close(fd);
      failure = BusyFailure(path);
      return -1;
    }
    state.driverBefore = RequestLowLatency(fd);
    return fd;
  }

  static bool Release(PortHandle port, const OpenPortState& state) {
    ::tcsetattr(Fd(port), TCSANOW, &state.before);
    if (state.driverBefore) ::ioctl(Fd(port), TIOCSSERIAL, &*state.driverBefore);
    // The exclusive flag belongs to the terminal, which may outlive this descriptor.
    ::ioctl(Fd(port), TIOCNXCL);
    return ::close(Fd(port)) == 0;
  }

  bool IsOpen(PortHandle port) {
    const std::lock_guard lock(mutex_);
    return ports_.contains(port);
  }

  std::mutex mutex_;
  std::map<PortHandle, OpenPortState> ports_;
  OpenFailure failure_;
};

}  // namespace

std::string PosixDevicePath(const std::string& devicePath) {
  std::string_view name = devicePath;
  if (name.starts_with("\\\\.\\")) name.remove_prefix(4);
  if (name.size() > 3 && EqualsIgnoreCase(name.substr(0, 3), "COM") && name[3] != '0') {
    const std::string_view digits = name.substr(3);
    std::uint32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error == std::errc{} && end == digits.data() + digits.size()) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
  }
  return std::string(name);
}

namespace {
PosixSerialPlatform& Posix() {
  static PosixSerialPlatform platform;
  return platform;
}
}  // namespace

SerialPlatform& OsPlatform() { return Posix(); }

void CloseAllPortsNow() { Posix().CloseAll(); }

}  // namespace os
