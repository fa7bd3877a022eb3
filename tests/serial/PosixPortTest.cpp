// The serial link on the POSIX platform, against a real pseudo-terminal: the slave end is
// the port, the master end is the far side of the line.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/PosixDevicePath.h"
#include "platform/SerialPlatform.h"
#include "serial/ComPort.h"
#include "update/MainState.h"

namespace {

using platform::InvalidPortHandle;
using platform::Platform;
using platform::PortHandle;

TEST(PosixDevicePathTest, MapsWin32NamesToDeviceNodes) {
  const std::pair<const char*, const char*> cases[] = {
      {"\\\\.\\COM1", "/dev/ttyS0"},
      {"\\\\.\\COM10", "/dev/ttyS9"},
      {"\\\\.\\com3", "/dev/ttyS2"},
      {"COM2", "/dev/ttyS1"},
      {"\\\\.\\/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"\\\\.\\/dev/pts/7", "/dev/pts/7"},
      {"\\\\.\\COM0", "COM0"},
      {"\\\\.\\COM01", "COM01"},
      {"\\\\.\\COM", "COM"},
      {"\\\\.\\COM1x", "COM1x"},
      {"\\\\.\\CON1", "CON1"},
  };
  for (const auto& [name, path] : cases) EXPECT_EQ(platform::PosixDevicePath(name), path) << name;
}

TEST(PosixPlatformTest, OnlyTerminalsOpen) {
  // /dev/null exists and can be opened, so its row shows that a device which is not a terminal is
  // refused too.
  for (const char* path : {"\\\\.\\/nonexistent/tty", "\\\\.\\/dev/null"}) {
    EXPECT_EQ(Platform().OpenPort(path), InvalidPortHandle) << path;
  }
}

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetComState();
    ResetMainState();
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // The slave cannot be opened until the master has been granted and unlocked, so both calls
    // come before any test uses portPath.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const char* slave = ::ptsname(master);
    ASSERT_NE(slave, nullptr);
    // ptsname returns a pointer into storage that a later call may overwrite, hence the copy.
    slavePath = slave;
    portPath = "\\\\.\\" + slavePath;
  }
  void TearDown() override {
    ComClose();
    // The descriptor is -1 when SetUp could not get a master or when a test has already closed it;
    // gtest runs TearDown even after a fatal failure in SetUp.
    if (master >= 0) ::close(master);
    ResetComState();
  }

  // On Linux, tcgetattr on the master reports the settings of the slave, which is how the tests
  // see what the port configured.
  termios MasterView() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(master, &settings), 0);
    return settings;
  }
  // What the master receives within two seconds, up to `count` bytes.
  std::string MasterRead(std::size_t count) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd polled{master, POLLIN, 0};
      // Polling in slices of 100 ms brings the loop back to its deadline check, so a silent line
      // ends the wait with whatever has arrived.
      if (::poll(&polled, 1, 100) <= 0) continue;
      char chunk[64];
      // Asking for no more than is still missing keeps the result within `count` and leaves later
      // bytes unread.
      const ssize_t got = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  int master = -1;
  std::string slavePath;
  std::string portPath;
};

TEST_F(PtyTest, OpenPutsTheLineInRaw8N1At19200) {
  ASSERT_TRUE(ComOpen(portPath));
  EXPECT_EQ(ComTimeout, 5000u);
  const termios seen = MasterView();
  EXPECT_EQ(::cfgetospeed(&seen), B19200);
  EXPECT_EQ(::cfgetispeed(&seen), B19200);
  EXPECT_EQ(seen.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(seen.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(seen.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | INPCK | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
  EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(seen.c_oflag & OPOST, 0u);
}

TEST_F(PtyTest, SetBaudRateChangesTheLineSpeed) {
  ASSERT_TRUE(ComOpen(portPath));
  EXPECT_TRUE(ComSetBaudRate(ComHandle, 115200));
  const termios fast = MasterView();
  EXPECT_EQ(::cfgetospeed(&fast), B115200);
  // Speed 0 is B0 in termios, a request to hang up. It must be refused with the earlier speed and
  // the 8-bit setting left in place.
  EXPECT_FALSE(ComSetBaudRate(ComHandle, 0));
  const termios kept = MasterView();
  EXPECT_EQ(::cfgetospeed(&kept), B115200);
  EXPECT_EQ(kept.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(PtyTest, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  // Opening through the platform leaves ComHandle alone, so the check after the refused ComOpen
  // sees what ComOpen itself left there.
  const PortHandle first = Platform().OpenPort(portPath);
  ASSERT_NE(first, InvalidPortHandle);
  EXPECT_FALSE(ComOpen(portPath));
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  EXPECT_EQ(ComTimeout, 5000u);
  ASSERT_TRUE(Platform().ClosePort(first));
  const PortHandle again = Platform().OpenPort(portPath);
  EXPECT_NE(again, InvalidPortHandle);
  Platform().ClosePort(again);
}

TEST_F(PtyTest, ASilentReadReturnsAfterOneReadTimeout) {
  ASSERT_TRUE(ComOpen(portPath));
  // ComTimeout is far shorter than the wait measured below: a read under way runs to its own
  // timeout of about a second before ComRead gives up.
  ComTimeout = 50;
  char buffer[4];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ComRead(buffer, 4));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(950));
  EXPECT_LT(elapsed, std::chrono::milliseconds(3000));
}

TEST_F(PtyTest, BytesCrossTheLineBothWays) {
  ASSERT_TRUE(ComOpen(portPath));
  // The explicit length keeps the bytes after the embedded NUL. LF, NUL and the bytes above 0x7F
  // must arrive unchanged, which input translation or stripping would prevent; the CR ends the
  // line and is dropped from it.
  const std::string wire("KAV60 1.2\n\0\x82\xA0\r", 14);
  ASSERT_EQ(::write(master, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  std::string line;
  ASSERT_TRUE(ComReadLine(line));
  EXPECT_EQ(line, wire.substr(0, wire.size() - 1));

  // The literal is split because the hex escape would otherwise take in the following E as another
  // digit.
  ASSERT_TRUE(
      ComWrite("\x03"
               "ER456789",
               9));
  EXPECT_EQ(MasterRead(9),
            "\x03"
            "ER456789");
}

TEST_F(PtyTest, AReadFailsOnceTheFarEndHangsUp) {
  ASSERT_TRUE(ComOpen(portPath));
  ::close(master);
  // Stops TearDown from closing a descriptor number that may by then belong to something else.
  master = -1;
  std::uint8_t buffer[4];
  std::uint32_t got = 0;
  // A hang-up has to show as a failed read, distinct from a line that is merely silent.
  EXPECT_FALSE(Platform().Read(ComHandle, buffer, 4, got));
}

}  // namespace
