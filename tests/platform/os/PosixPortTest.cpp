// The serial link on the POSIX platform, against a real pseudo-terminal: the slave end is
// the port, the master end is the far side of the line.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "platform/os/PortHolders.h"
#include "platform/os/PosixDevicePath.h"
#include "platform/os/SerialPlatform.h"
#include "tests/support/TempDir.h"

namespace {

using os::InvalidPortHandle;
using os::Platform;
using os::PortHandle;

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
  for (const auto& [name, path] : cases) EXPECT_EQ(os::PosixDevicePath(name), path) << name;
}

TEST(PosixPlatformTest, OnlyTerminalsOpenAndARefusalSaysWhyAndWhetherItLasts) {
  const TempDir dir;
  std::ofstream(dir.File("plain")) << "not a port";
  struct Case {
    std::string path;
    const char* reason;
    bool lasting;
  };
  std::vector<Case> cases = {
      {"/nonexistent/tty", "no such port", false},
      {"/dev/null", "not a serial port", true},
      {dir.File("plain"), "not a serial port", true},
      {dir.Path().string(), "not a serial port", true},
      {"/dev/tty", "the terminal this program runs in", true},
  };
  // A container may put another terminal in its place.
  struct stat console {};
  if (::stat("/dev/console", &console) == 0 && console.st_rdev == ::makedev(5, 1)) {
    cases.push_back({"/dev/console", "the system console", true});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Platform().OpenPort("\\\\.\\" + c.path), InvalidPortHandle) << c.path;
    EXPECT_EQ(Platform().LastOpenFailure().reason, c.reason) << c.path;
    EXPECT_EQ(Platform().LastOpenFailure().lasting, c.lasting) << c.path;
  }
}

// A pseudo-terminal pair, open for the life of the object; Slave() is empty when it could
// not be made.
class PtyPair {
 public:
  PtyPair() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    if (const char* slave = ::ptsname(master_)) slave_ = slave;
  }
  ~PtyPair() {
    if (master_ >= 0) ::close(master_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  int Master() const { return master_; }
  // The far side goes away, as when the device behind a port vanishes.
  void HangUp() {
    ::close(master_);
    master_ = -1;
  }
  const std::string& Slave() const { return slave_; }
  // The slave's device number.
  dev_t Device() const {
    struct stat device {};
    EXPECT_EQ(::stat(slave_.c_str(), &device), 0) << slave_;
    return device.st_rdev;
  }

 private:
  int master_;
  std::string slave_;
};

class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetComState();
    ResetMainState();
    ASSERT_FALSE(pty.Slave().empty());
    master = pty.Master();
    slavePath = pty.Slave();
    portPath = "\\\\.\\" + slavePath;
  }
  void TearDown() override {
    ComClose();
    ResetComState();
  }

  termios MasterView() const {
    termios settings{};
    EXPECT_EQ(::tcgetattr(master, &settings), 0);
    return settings;
  }
  speed_t MasterSpeed() const {
    const termios settings = MasterView();
    return ::cfgetospeed(&settings);
  }
  // What the master receives within two seconds, up to `count` bytes.
  std::string MasterRead(std::size_t count) const {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd polled{master, POLLIN, 0};
      if (::poll(&polled, 1, 100) <= 0) continue;
      char chunk[64];
      const ssize_t got = ::read(master, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (got <= 0) break;
      bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  PtyPair pty;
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
  EXPECT_FALSE(ComSetBaudRate(ComHandle, 0));
  const termios kept = MasterView();
  EXPECT_EQ(::cfgetospeed(&kept), B115200);
  EXPECT_EQ(kept.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
}

TEST_F(PtyTest, ASecondOpenerIsRefusedUntilTheFirstCloses) {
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

TEST_F(PtyTest, TheLineSettingsFoundAtOpenArePutBackAtClose) {
  termios cooked = MasterView();
  ::cfsetispeed(&cooked, B9600);
  ::cfsetospeed(&cooked, B9600);
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB;
  ASSERT_EQ(::tcsetattr(master, TCSANOW, &cooked), 0);
  const termios before = MasterView();

  ASSERT_TRUE(ComOpen(portPath));
  ASSERT_EQ(MasterSpeed(), B19200);
  ComClose();

  const termios after = MasterView();
  EXPECT_EQ(::cfgetospeed(&after), B9600);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
}

// Another program with the terminal open: `sleep` with the slave as its standard input.
class HeldPtyTest : public PtyTest {
 protected:
  void SetUp() override {
    PtyTest::SetUp();
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
    ::posix_spawn_file_actions_addopen(&actions, 0, slavePath.c_str(), O_RDWR | O_NOCTTY, 0);
    char sleepName[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(::posix_spawnp(&holder, "sleep", &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);
    // Until the child has its descriptors and its new name, /proc shows our copy of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (os::PortBusyReason(slavePath).empty() && std::chrono::steady_clock::now() < deadline) {
      ::usleep(1000);
    }
  }
  void TearDown() override {
    if (holder > 0) {
      ::kill(holder, SIGKILL);
      ::waitpid(holder, nullptr, 0);
    }
    PtyTest::TearDown();
  }
  std::string HolderReason() const {
    return "in use by PID " + std::to_string(holder) + " (sleep)";
  }

  pid_t holder = -1;
};

TEST_F(HeldPtyTest, APlainOpenByAnotherProcessRefusesThePortAndNamesIt) {
  // Works for root as well: the holder is found in /proc, not by a refused open.
  EXPECT_FALSE(ComOpen(portPath));
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  EXPECT_EQ(Platform().LastOpenFailure().reason, HolderReason());
  EXPECT_FALSE(Platform().LastOpenFailure().lasting) << "the holder may let go";
  // The refusal leaves the terminal as it was: the holder's settings are untouched.
  EXPECT_NE(MasterSpeed(), B19200);
}

TEST(PortHoldersTest, AUucpLockOfALiveProcessHoldsThePortAndAStaleOneDoesNot) {
  const TempDir locks;
  os::PosixRoots roots;
  roots.lockDirs = {locks.File("missing"), locks.Path().string()};
  pid_t child = -1;
  char sleepName[] = "sleep";
  char seconds[] = "60";
  char* argv[] = {sleepName, seconds, nullptr};
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  const PtyPair pty;
  ASSERT_FALSE(pty.Slave().empty());
  const std::string& slave = pty.Slave();
  const std::string lockFile = locks.File("LCK.." + slave.substr(slave.rfind('/') + 1));

  std::ofstream(lockFile) << "      " << child << "\n";
  // The child takes its name once it has started.
  std::string reason;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  do {
    reason = os::PortBusyReason(slave, roots);
  } while (reason.find("(sleep)") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(reason, "in use by PID " + std::to_string(child) + " (sleep)");

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(os::PortBusyReason(slave, roots), "") << "a lock of a dead process";
}

TEST(PortHoldersTest, AConsoleOfTheKernelIsRefused) {
  const PtyPair pty;
  ASSERT_FALSE(pty.Slave().empty());
  const dev_t device = pty.Device();

  const TempDir sys;
  os::PosixRoots roots;
  roots.sys = sys.Path().string();
  roots.lockDirs = {};
  std::filesystem::create_directories(sys.Path() / "class/tty/console");
  std::filesystem::create_directories(sys.Path() / "class/tty/ttyS0");
  std::ofstream(sys.File("class/tty/ttyS0/dev"))
      << ::major(device) << ":" << ::minor(device) << "\n";
  std::ofstream(sys.File("class/tty/console/active")) << "tty0\n";
  EXPECT_EQ(os::ReservedTerminalReason(device, roots), "");
  std::ofstream(sys.File("class/tty/console/active")) << "tty0 ttyS0\n";
  EXPECT_EQ(os::ReservedTerminalReason(device, roots), "the system console");
}

// The terminal that the program was started from is the user's, never a port: whether it
// is the controlling terminal or only the one a standard stream is on.
TEST(PortHoldersTest, TheProgramsOwnTerminalIsRefused) {
  const PtyPair pty;
  ASSERT_FALSE(pty.Slave().empty());
  const dev_t device = pty.Device();
  const TempDir proc;
  os::PosixRoots roots;
  roots.proc = proc.Path().string();
  roots.lockDirs = {};
  std::filesystem::create_directories(proc.Path() / "self");
  // pid (comm) state ppid pgrp session tty_nr: a command name with blanks and parentheses.
  const auto stat = [&](unsigned long terminal) {
    std::ofstream(proc.File("self/stat")) << "42 (a (b) c) S 1 42 42 " << terminal << " 42 0\n";
  };
  stat(0);
  EXPECT_EQ(os::ReservedTerminalReason(device, roots), "") << "no controlling terminal";
  const unsigned long major = ::major(device), minor = ::minor(device);
  stat((major << 8) | (minor & 0xFF) | ((minor & ~0xFFul) << 12));
  EXPECT_EQ(os::ReservedTerminalReason(device, roots), "the terminal this program runs in");

  stat(0);
  const int savedInput = ::dup(STDIN_FILENO);
  const int terminal = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::dup2(terminal, STDIN_FILENO), STDIN_FILENO);
  EXPECT_EQ(os::ReservedTerminalReason(device, roots), "the terminal this program runs in")
      << "standard input is on it";
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  ::close(terminal);
}

// Pseudo-terminal slaves are majors 136 to 143; every devpts instance numbers its own.
TEST(PortHoldersTest, AnOpenFileIsThePortWhenItIsTheSameDeviceAndAPtyOfTheSameInstance) {
  struct Case {
    unsigned major;
    bool sameFileSystem;
    bool same;
  };
  const Case cases[] = {
      {188, true, true},  {188, false, true},  {4, false, true},
      {135, false, true}, {136, true, true},   {136, false, false},
      {143, true, true},  {143, false, false}, {144, false, true},
  };
  for (const Case& c : cases) {
    const os::DeviceNode port{21, ::makedev(c.major, 3)};
    const os::DeviceNode open{c.sameFileSystem ? 21u : 22u, ::makedev(c.major, 3)};
    EXPECT_EQ(os::SameDevice(port, open), c.same)
        << "major " << c.major << (c.sameFileSystem ? ", same" : ", another") << " file system";
  }
  EXPECT_FALSE(os::SameDevice({21, ::makedev(136, 3)}, {21, ::makedev(136, 4)}));
  EXPECT_FALSE(os::SameDevice({21, ::makedev(188, 0)}, {21, ::makedev(188, 1)}));
  EXPECT_FALSE(os::SameDevice({21, ::makedev(188, 0)}, {21, ::makedev(189, 0)}));
}

// All that a pipe brings until its writers close it.
std::string ReadAll(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  ::close(fd);
  return text;
}

// Called in a child: a mount namespace of its own, with a devpts instance of its own at
// `where`, and a pseudo-terminal made there. The master's descriptor, or -1.
int PtyOfOwnInstance(const std::string& where, std::string& slave) {
  if (::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("devpts", where.c_str(), "devpts", 0, "newinstance,ptmxmode=0666") != 0) {
    return -1;
  }
  const int master = ::open((where + "/ptmx").c_str(), O_RDWR | O_NOCTTY);
  int index = -1;
  if (master < 0 || ::unlockpt(master) != 0 || ::ioctl(master, TIOCGPTN, &index) != 0) return -1;
  slave = where + "/" + std::to_string(index);
  return master;
}

// A forked child, killed when the test is done with it.
struct ForkedChild {
  ForkedChild() = default;
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;
  ~ForkedChild() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  pid_t pid = -1;
};

// What `work` returns in a forked child, which then waits to be killed.
template <typename Work>
std::string FromChild(ForkedChild& child, Work work) {
  int pipe[2];
  if (::pipe(pipe) != 0) return {};
  child.pid = ::fork();
  if (child.pid == 0) {
    ::close(pipe[0]);
    const std::string told = work();
    if (::write(pipe[1], told.data(), told.size()) < 0) ::_exit(1);
    ::close(pipe[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(pipe[1]);
  return ReadAll(pipe[0]);
}

// A process of another container that holds its pseudo-terminal of our port's number is
// not the port's holder. Each side runs in a mount namespace of its own (root).
TEST(PortHoldersTest, APtyOfAnotherDevptsInstanceWithThePortsNumberDoesNotHoldIt) {
  const TempDir dir;
  std::filesystem::create_directory(dir.Path() / "theirs");
  std::filesystem::create_directory(dir.Path() / "ours");
  // Theirs keeps the slave open, and not the master that would make it the line's far end:
  // "<slave>\n<descriptor>".
  ForkedChild holder;
  const std::string held = FromChild(holder, [&] {
    std::string slave;
    const int master = PtyOfOwnInstance(dir.File("theirs"), slave);
    if (master < 0) return std::string();
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    ::close(master);
    return fd < 0 ? std::string() : slave + "\n" + std::to_string(fd);
  });
  if (held.empty()) {
    GTEST_SKIP() << "no mount namespace with a devpts instance of its own: needs root";
  }
  // "<slave>\n<who holds it>"
  ForkedChild checker;
  const std::string checked = FromChild(checker, [&] {
    std::string slave;
    if (PtyOfOwnInstance(dir.File("ours"), slave) < 0) return std::string();
    os::PosixRoots roots;
    roots.lockDirs = {};
    return slave + "\n" + os::PortBusyReason(slave, roots);
  });
  const std::size_t heldBreak = held.find('\n');
  const std::size_t checkedBreak = checked.find('\n');
  ASSERT_NE(checkedBreak, std::string::npos) << "no pseudo-terminal of our own";
  const std::filesystem::path theirSlave = held.substr(0, heldBreak);
  const std::filesystem::path ourSlave = checked.substr(0, checkedBreak);
  // The same number in both instances: the same device number.
  EXPECT_EQ(theirSlave.filename(), ourSlave.filename());
  struct stat theirs {};
  ASSERT_EQ(
      ::stat(("/proc/" + std::to_string(holder.pid) + "/fd/" + held.substr(heldBreak + 1)).c_str(),
             &theirs),
      0);
  EXPECT_EQ(::major(theirs.st_rdev), 136u);
  EXPECT_EQ(checked.substr(checkedBreak + 1), "") << "their " << theirSlave << " taken for ours";
}

TEST_F(PtyTest, ASilentReadReturnsAfterOneReadTimeout) {
  ASSERT_TRUE(ComOpen(portPath));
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
  const std::string wire("KAV60 1.2\n\0\x82\xA0\r", 14);
  ASSERT_EQ(::write(master, wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
  std::string line;
  ASSERT_TRUE(ComReadLine(line));
  EXPECT_EQ(line, wire.substr(0, wire.size() - 1));

  ASSERT_TRUE(
      ComWrite("\x03"
               "ER456789",
               9));
  EXPECT_EQ(MasterRead(9),
            "\x03"
            "ER456789");
}

TEST_F(PtyTest, AReadFailsOnceTheFarEndHangsUpAndThePortIsGone) {
  ASSERT_TRUE(ComOpen(portPath));
  EXPECT_FALSE(Platform().PortGone(ComHandle));
  pty.HangUp();
  master = -1;
  std::uint8_t buffer[4];
  std::uint32_t got = 0;
  EXPECT_FALSE(Platform().Read(ComHandle, buffer, 4, got));
  EXPECT_TRUE(Platform().PortGone(ComHandle));
}

}  // namespace
