// kavsim as a host sees it: a process that names a terminal, answers on it at the speed
// the host sets, and checks its flash when told to stop.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "UpdateModeCode.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"
#include "core/update/MainState.h"
#include "tests/sim/device/SimTestHost.h"
#include "tests/support/SimulatedLine.h"
#include "tests/support/TempDir.h"

// Handed to posix_spawn so that the child runs with this process's environment.
extern char** environ;

namespace {

// The limit for one wait; ReadLine applies it to each character, not to the whole line.
constexpr int WaitMs = 5000;

// Clamped at 0 because poll takes a negative timeout as "wait for ever": a deadline 20 ms past
// gives 0, not -20.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Reads from `fd` until `count` bytes came or `timeoutMs` ran out.
std::string ReadSome(int fd, std::size_t count, int timeoutMs) {
  // Fixed once, so bytes that trickle in don't extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string got;
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, RemainingMs(deadline)) <= 0) break;
    char buffer[256];
    // Takes no more than is still missing, so whatever follows the expected reply stays queued for
    // the next call.
    const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Owns one child process and the read end of its output pipe. A start that fails shows as an empty
// SlavePath, which the tests assert on before going further.
class Kavsim {
 public:
  explicit Kavsim(std::vector<std::string> args) {
    // Goes in before the pointers are taken, as inserting moves the strings that argv points into.
    args.insert(args.begin(), KAVSIM_PATH);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // posix_spawn returns an error number rather than -1. With pid_ back at -1 the destructor
    // leaves kill and waitpid alone.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's copy of the write end closed, the pipe ends when the child does, and
    // ReadLine needn't sit out its timeout.
    stdout_ = out[0];
    // The first line printed is the terminal's path, so the constructor returns only once the
    // child has named it or the wait has failed.
    slavePath_ = ReadLine();
  }
  // Also ends a child that Stop gave up on, since Stop clears pid_ only after reaping.
  ~Kavsim() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  const std::string& SlavePath() const { return slavePath_; }

  // The next line kavsim printed, without its end; empty when none came in time.
  std::string ReadLine() {
    std::string line;
    for (;;) {
      // One byte at a time, so nothing past the line's end is taken from the pipe. Text cut short
      // by a timeout or the pipe's end is returned as it stands.
      const std::string c = ReadSome(stdout_, 1, WaitMs);
      if (c.empty() || c == "\n") return line;
      line += c;
    }
  }

  // Meant for a child still running, so it comes before Stop, which gives up pid_.
  void Signal(int signal) { ::kill(pid_, signal); }

  // SIGTERM, then the exit code; -1 when it did not end in time.
  int Stop() {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs);
    int status = 0;
    // WNOHANG gives 0 while the child runs, which lets the loop watch the deadline between 10 ms
    // naps.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (RemainingMs(deadline) == 0) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is reaped and its number may be given to another process, so the destructor must
    // not signal it.
    pid_ = -1;
    // A child ended by a signal has no exit code and gives -1 too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  std::string slavePath_;
};

class Terminal {
 public:
  // O_NOCTTY keeps the opened terminal from becoming the test process's controlling terminal.
  explicit Terminal(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
  ~Terminal() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool IsOpen() const { return fd_ >= 0; }

  // Raw mode stops the terminal layer from echoing, gathering lines or turning CR into NL, which
  // would alter the CR-ended replies compared here.
  bool SetRaw(speed_t speed) {
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return false;
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
  }
  // Sends the bytes and waits for a reply of the expected length.
  std::string Ask(const std::string& bytes, std::size_t replyLength, int timeoutMs = WaitMs) {
    if (::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    return ReadSome(fd_, replyLength, timeoutMs);
  }
  // Probes with a CR every 50 ms until the answer is "OK" CR, or until none comes
  // (`answered` false). False when that did not happen within `timeoutMs`.
  bool ProbeUntil(bool answered, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (RemainingMs(deadline) > 0) {
      // One comparison serves both directions. Silence, a partial answer and a bootloader's "*BO"
      // all count as not answered.
      if ((Ask("\r", 3, 50) == "OK\r") == answered) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  int fd_;
};

TEST(Kavsim, AnswersAProbeOnItsTerminal) {
  Kavsim kavsim({});
  ASSERT_FALSE(kavsim.SlavePath().empty());
  Terminal port(kavsim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_TRUE(port.SetRaw(B19200));
  EXPECT_EQ(port.Ask("\r", 3), "OK\r");
  EXPECT_EQ(kavsim.Stop(), 0);
}

// A .kav image of one 256-byte block at address 0x100.
void WriteOneBlockImage(const std::string& path, const std::string& block) {
  // The header is 16 bytes, zero but for the two set below, and the block follows it directly.
  std::string image(16, '\0');
  image[10] = 0x01;  // base address 0x000100
  image[13] = 0x01;  // length 256
  // The temporary stream closes at the end of the statement, so the file is complete before kavsim
  // is started on it.
  std::ofstream(path, std::ios::binary) << image + block;
}

TEST(Kavsim, ProgramsAtTheHostsSpeedAndChecksTheFlashOnExit) {
  TempDir dir;
  const std::string block = std::string(255, 'k') + '\x01';
  const std::string imagePath = dir.File("image.kav");
  WriteOneBlockImage(imagePath, block);
  const std::string link = dir.File("ttyKAV");
  const std::string log = dir.File("events.jsonl");

  Kavsim kavsim({"--start-in-bootloader", "--expect", imagePath, "--link", link, "--log", log});
  ASSERT_FALSE(kavsim.SlavePath().empty());
  {
    // Opened through the link rather than SlavePath, so the exchange also proves that the link
    // leads to the terminal.
    Terminal port(link);
    ASSERT_TRUE(port.IsOpen());
    ASSERT_TRUE(port.SetRaw(B19200));
    EXPECT_EQ(port.Ask("\r", 9), "*BOOTE60\r");
    EXPECT_EQ(port.Ask(Frame("SC", "1"), 4), Ack);
    // The acknowledgement is read at the old speed first; only then does the host change over, and
    // the next probe must be answered at 38400.
    ASSERT_TRUE(port.SetRaw(B38400));
    EXPECT_EQ(port.Ask("\r", 9), "*BOOTE60\r");
    EXPECT_EQ(port.Ask(Frame("EF"), 4), Ack);
    EXPECT_EQ(port.Ask(WriteBufferFrame(block), 4), Ack);
    // 0x100 is the image's base address, and appears in the log as decimal 256.
    EXPECT_EQ(port.Ask(WriteFlashFrame(0x100), 4), Ack);
  }
  EXPECT_EQ(kavsim.Stop(), 0);
  // The pipe keeps what was printed, so the line can be read after the process has gone.
  EXPECT_EQ(kavsim.ReadLine(), "flash matches " + imagePath);
  // symlink_status looks at the link itself. Following it would report a dangling link as absent
  // even if it had been left behind.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::stringstream events;
  events << std::ifstream(log).rdbuf();
  EXPECT_NE(events.str().find(R"("event":"speed","baud":38400)"), std::string::npos);
  EXPECT_NE(events.str().find(R"("event":"write","address":256)"), std::string::npos);
}

// Writes nothing to the unit: an image of 256 zero bytes is compared with the flash as the
// simulator starts it, and must differ.
TEST(Kavsim, ExitsWithOneWhenTheFlashDiffers) {
  TempDir dir;
  std::string image(16, '\0');
  image[13] = 0x01;
  image += std::string(256, '\0');
  const std::string imagePath = dir.File("image.kav");
  std::ofstream(imagePath, std::ios::binary) << image;

  Kavsim kavsim({"--expect", imagePath});
  ASSERT_FALSE(kavsim.SlavePath().empty());
  EXPECT_EQ(kavsim.Stop(), 1);
  EXPECT_NE(kavsim.ReadLine().find("flash differs"), std::string::npos);
}

// A bench fixture of two units: the first is updated by hand, taken away, and a fresh
// second one answers on the same terminal; a signal takes that one away unwritten.
TEST(Kavsim, PutsUnitsOnTheFixtureInTurn) {
  TempDir dir;
  const std::string block = std::string(255, 'k') + '\x01';
  const std::string imagePath = dir.File("image.kav");
  WriteOneBlockImage(imagePath, block);
  const std::string log = dir.File("events.jsonl");
  Kavsim kavsim({"--units", "2", "--remove-after", "200", "--absent", "500", "--expect", imagePath,
                 "--log", log});
  ASSERT_FALSE(kavsim.SlavePath().empty());
  Terminal port(kavsim.SlavePath());
  ASSERT_TRUE(port.IsOpen());
  ASSERT_TRUE(port.SetRaw(B19200));

  EXPECT_EQ(port.Ask("VERSION\r", 12), "KAV60 V1.00\r");
  // The reply isn't checked. This waits up to 400 ms or for a first byte, and the next probe has
  // to show that the bootloader is running.
  port.Ask(std::string(UpdateModeCode) + "\r", 1, 400);
  EXPECT_EQ(port.Ask("\r", 9), "*BOOTE60\r");
  EXPECT_EQ(port.Ask(Frame("EF"), 4), Ack);
  EXPECT_EQ(port.Ask(WriteBufferFrame(block), 4), Ack);
  EXPECT_EQ(port.Ask(WriteFlashFrame(0x100), 4), Ack);
  EXPECT_EQ(port.Ask(Frame("RE"), 4), Ack);
  EXPECT_TRUE(port.ProbeUntil(true, WaitMs)) << "the application starts again";
  // V1.00 before and V2.00 now: the restarted application reports the written flash.
  EXPECT_EQ(port.Ask("VERSION\r", 12), "KAV60 V2.00\r");
  EXPECT_TRUE(port.ProbeUntil(false, WaitMs)) << "unit 1 is taken away";
  // Read while kavsim still runs: the verdict on a unit comes at its removal, not at exit.
  EXPECT_EQ(kavsim.ReadLine(), "unit 1: flash matches " + imagePath);
  EXPECT_TRUE(port.ProbeUntil(true, WaitMs)) << "unit 2 is put on";
  // The old version again shows that the second unit didn't inherit the first one's flash.
  EXPECT_EQ(port.Ask("VERSION\r", 12), "KAV60 V1.00\r");

  kavsim.Signal(SIGUSR1);
  EXPECT_TRUE(port.ProbeUntil(false, WaitMs)) << "unit 2 is taken away";
  // A full second of silence, as ProbeUntil is content with one missed 50 ms answer.
  EXPECT_EQ(port.Ask("\r", 3, 1000), "") << "no third unit";
  EXPECT_EQ(kavsim.Stop(), 0) << "unit 2 had nothing written, so only unit 1 counts";
  EXPECT_EQ(kavsim.ReadLine(), "");

  std::stringstream events;
  events << std::ifstream(log).rdbuf();
  for (const char* event :
       {R"("event":"placed","unit":1})", R"("event":"removed","text":"updated","unit":1})",
        R"("event":"placed","unit":2})", R"("event":"removed","text":"on request","unit":2})"}) {
    EXPECT_NE(events.str().find(event), std::string::npos) << event;
  }
}

// With several units, a check that compared nothing is no pass; nor is one wrong unit.
TEST(Kavsim, FixtureFailsItsCheckWhenNoUnitOrAWrongOneWasWritten) {
  TempDir dir;
  const std::string imagePath = dir.File("image.kav");
  WriteOneBlockImage(imagePath, std::string(256, 'k'));
  {
    // Scoped so that this process is gone before the second one starts.
    Kavsim kavsim({"--units", "2", "--expect", imagePath});
    ASSERT_FALSE(kavsim.SlavePath().empty());
    EXPECT_EQ(kavsim.Stop(), 1);
    EXPECT_EQ(kavsim.ReadLine(), "no unit had blocks written to compare with " + imagePath);
  }
  Kavsim kavsim({"--units", "2", "--start-in-bootloader", "--expect", imagePath});
  ASSERT_FALSE(kavsim.SlavePath().empty());
  {
    Terminal port(kavsim.SlavePath());
    ASSERT_TRUE(port.SetRaw(B19200));
    // 'x' where the image has 'k', so the unit counts as written but wrong.
    EXPECT_EQ(port.Ask(WriteBufferFrame(std::string(256, 'x')), 4), Ack);
    EXPECT_EQ(port.Ask(WriteFlashFrame(0x100), 4), Ack);
  }
  EXPECT_EQ(kavsim.Stop(), 1);
  EXPECT_NE(kavsim.ReadLine().find("unit 1: flash differs from " + imagePath + ": "),
            std::string::npos);
}

// A whole update through the real serial backend: a unit that a failed high-speed run
// left in its bootloader at 115200 bit/s takes a normal image.
TEST(Kavsim, UnitLeftInItsBootloaderAtTheFastSpeedTakesANormalImage) {
  TempDir dir;
  const std::string imagePath = dir.File("image.kav");
  ASSERT_TRUE(WriteBytes(imagePath, MakeImageFile(NormalImage("60", 1024))));
  Kavsim kavsim({"--start-in-bootloader", "--boot-speed", "115200", "--expect", imagePath});
  ASSERT_FALSE(kavsim.SlavePath().empty());

  // The update code keeps its state in globals, which are reset before the run.
  ResetCommState();
  ResetMainState();
  ResetComState();
  ASSERT_TRUE(LoadFirmwareImage(imagePath));
  RecordingForm form;
  TSyncQueue mainThread;
  InstallMainThread(&mainThread);
  Form_Main = &form;
  StartUpdate(kavsim.SlavePath());
  // The update thread hands work to this queue, so it has to be run here until the form has moved
  // on and the thread has finished.
  const bool ended = mainThread.RunUntil(
      [&] { return form.nextClicks > 0 && CommThread->Finished(); }, std::chrono::seconds(60));
  // The thread goes first, then the pointers to the form and queue, which are locals of this test.
  CommThread.reset();
  Form_Main = nullptr;
  InstallMainThread(nullptr);

  // Checked after the clean-up, because a failing ASSERT returns at once and would leave the
  // globals pointing at dead locals.
  ASSERT_TRUE(ended);
  EXPECT_FALSE(UpdateFailed) << ErrorText;
  EXPECT_EQ(DeviceVersion, "KAV60 V2.00");
  EXPECT_EQ(kavsim.Stop(), 0);
  EXPECT_EQ(kavsim.ReadLine(), "flash matches " + imagePath);
}

}  // namespace
