#include "sim/kavsim/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace sim {

namespace {

constexpr std::pair<speed_t, std::uint32_t> Speeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
    {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
    {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
};

Refusal Failed(const char* what) {
  return Refused(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Pty::~Pty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

Result<> Pty::Open() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master_ < 0) return Failed("posix_openpt");
  if (::grantpt(master_) != 0) return Failed("grantpt");
  if (::unlockpt(master_) != 0) return Failed("unlockpt");
  const char* name = ::ptsname(master_);
  if (name == nullptr) return Failed("ptsname");
  slavePath_ = name;

  slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) return Failed("open slave");
  // A session leader takes the slave as its controlling terminal, so that no host that
  // opens it without O_NOCTTY (Wine's server does) takes it instead and hangs it up when
  // it exits. Anyone else is refused here, harmlessly.
  ::ioctl(slave_, TIOCSCTTY, 0);
  // Raw from the start: an echoing slave would hand our own replies back to us as input.
  termios tio{};
  if (::tcgetattr(slave_, &tio) != 0) return Failed("tcgetattr");
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B19200);
  ::cfsetospeed(&tio, B19200);
  if (::tcsetattr(slave_, TCSANOW, &tio) != 0) return Failed("tcsetattr");
  return {};
}

std::uint32_t Pty::HostBaud() const {
  termios tio{};
  if (::tcgetattr(master_, &tio) != 0) return 0;
  const speed_t speed = ::cfgetospeed(&tio);
  for (const auto& [code, baud] : Speeds) {
    if (code == speed) return baud;
  }
  return 0;
}

int Pty::Read(std::uint8_t* buffer, std::size_t size, std::uint64_t timeoutUs) {
  constexpr std::uint64_t UsPerSecond = 1'000'000;
  pollfd fd{master_, POLLIN, 0};
  const timespec timeout{static_cast<time_t>(timeoutUs / UsPerSecond),
                         static_cast<long>(timeoutUs % UsPerSecond * 1000)};
  const int ready = ::ppoll(&fd, 1, &timeout, nullptr);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if ((fd.revents & POLLIN) == 0) return (fd.revents & (POLLERR | POLLNVAL)) != 0 ? -1 : 0;
  const ssize_t count = ::read(master_, buffer, size);
  if (count < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
  return static_cast<int>(count);
}

void Pty::Write(const std::uint8_t* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(master_, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

}  // namespace sim
