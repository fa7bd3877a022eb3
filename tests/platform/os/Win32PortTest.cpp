// The serial link on the Win32 platform. The tests that need a line use the COM port
// named by KAV_TEST_PORT ("COM5"), with kavsim or a KAV device in its application
// firmware on the far end; scripts/test-windows sets one up under Wine.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "platform/os/ImageFile.h"
#include "platform/os/SerialPlatform.h"
#include "sim/doubles/Wine.h"
#include "tests/support/TempDir.h"

namespace {

using os::InvalidPortHandle;
using os::Platform;
using os::PortHandle;

// ComHandle and ComTimeout are globals that outlive a test, so the state is reset before and
// after. Tests directly on this fixture need no line.
class Win32PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetComState();
    ResetMainState();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped or an assertion ended the body, so ComClose
    // must cope with no port being open.
    ComClose();
    ResetComState();
  }
};

TEST_F(Win32PlatformTest, AMissingPortDoesNotOpen) {
  EXPECT_EQ(Platform().OpenPort("\\\\.\\COM255"), InvalidPortHandle);
  EXPECT_EQ(Platform().LastOpenFailure().reason, "no such port");
  EXPECT_FALSE(Platform().LastOpenFailure().lasting) << "an adapter may be plugged in";
  // The same missing port through ComOpen: the failure must leave ComHandle invalid and ComTimeout
  // at 5000.
  EXPECT_FALSE(ComOpen("\\\\.\\COM255"));
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  EXPECT_EQ(ComTimeout, 5000u);
}

TEST_F(Win32PlatformTest, AFileThatIsNoPortIsClosedAgain) {
  TempDir dir;
  const std::string path = dir.File("not-a-port");
  ASSERT_TRUE(std::ofstream(path) << "KAV");
  EXPECT_FALSE(ComOpen(path)) << "a disk file has no line state";
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  EXPECT_EQ(Platform().LastOpenFailure().reason, "not a serial port");
  // Unlike the missing port, this failure is lasting: trying again later will not turn a file into
  // a port.
  EXPECT_TRUE(Platform().LastOpenFailure().lasting);
  // The exclusive open is the probe for a leak. It cannot succeed while a handle from the failed
  // ComOpen is still open.
  const os::FileHandle again = os::OpenFileExclusive(path);
  EXPECT_NE(again, os::InvalidFileHandle) << "the failed open kept the file";
  os::CloseFile(again);
}

class Win32PortTest : public Win32PlatformTest {
 protected:
  // GTEST_SKIP returns from SetUp, so without a port neither the base SetUp nor the test body
  // runs. The base version has to be called by hand because this override replaces it.
  void SetUp() override {
    const char* port = std::getenv("KAV_TEST_PORT");
    if (port == nullptr || *port == '\0') {
      GTEST_SKIP() << "no line: set KAV_TEST_PORT to a COM port with kavsim behind it";
    }
    Win32PlatformTest::SetUp();
    portPath = std::string("\\\\.\\") + port;
  }

  // Reads the state back through ComHandle, so a port must be open. It uses EXPECT because ASSERT
  // works only in functions that return void.
  os::LineState LineState() {
    os::LineState state;
    EXPECT_TRUE(Platform().GetLineState(ComHandle, state));
    return state;
  }

  std::string portPath;
};

TEST_F(Win32PortTest, OpenSetsTheLineAndTheTimeoutsAndTakesASecond) {
  // The count is an unsigned 32-bit number of milliseconds, so the difference stays right when it
  // wraps: from 4294967000 to 704 is still 1000.
  const std::uint32_t start = Platform().TickCount();
  ASSERT_TRUE(ComOpen(portPath));
  // Wine's tick count runs a little short of the 2 x 500 ms of the break.
  EXPECT_GE(Platform().TickCount() - start, 950u);

  const os::LineState state = LineState();
  EXPECT_EQ(state.BaudRate, 19200u);
  EXPECT_EQ(state.ByteSize, 8);
  EXPECT_EQ(state.Parity, os::NoParity);
  EXPECT_EQ(state.StopBits, os::OneStopBit);
  EXPECT_TRUE(state.fBinary);
  EXPECT_FALSE(state.fParity);
  EXPECT_FALSE(state.fOutxCtsFlow);
  EXPECT_FALSE(state.fOutxDsrFlow);
  EXPECT_FALSE(state.fDsrSensitivity);
  EXPECT_FALSE(state.fOutX);
  EXPECT_FALSE(state.fInX);
  EXPECT_EQ(state.fDtrControl, os::DtrControlEnable);

  os::PortTimeouts timeouts;
  ASSERT_TRUE(Platform().GetTimeouts(ComHandle, timeouts));
  EXPECT_EQ(timeouts, (os::PortTimeouts{0, 0, 1000, 0, 2000}));
}

TEST_F(Win32PortTest, RtsIsHeldOff) {
  if (testsupport::RunningUnderWine()) {
    GTEST_SKIP() << "Wine reads the modem line controls of a pseudo-terminal back as enabled";
  }
  ASSERT_TRUE(ComOpen(portPath));
  EXPECT_EQ(LineState().fRtsControl, os::RtsControlDisable);
}

TEST_F(Win32PortTest, SetBaudRateChangesTheSpeedAlone) {
  ASSERT_TRUE(ComOpen(portPath));
  // The expected state is the one read after opening with a single field changed, so comparing
  // whole structs shows any other field the call disturbs.
  os::LineState expected = LineState();
  expected.BaudRate = 115200;
  EXPECT_TRUE(ComSetBaudRate(ComHandle, 115200));
  EXPECT_EQ(LineState(), expected);
}

TEST_F(Win32PortTest, TheDeviceAnswersAcrossTheLine) {
  ASSERT_TRUE(ComOpen(portPath));
  struct Exchange {
    const char* request;
    const char* replyStart;
  };
  // The probe is one byte; VERSION and its CR go out as one piece of 8.
  for (const Exchange& exchange : {Exchange{"\r", "OK"}, Exchange{"VERSION\r", "KAV"}}) {
    const std::string request = exchange.request;
    // Drops what is left of the previous exchange, so the line read below answers this request.
    Platform().Purge(ComHandle);
    ASSERT_TRUE(ComWrite(request.data(), static_cast<std::int32_t>(request.size())));
    std::string line;
    ASSERT_TRUE(ComReadLine(line)) << "no reply to " << request;
    EXPECT_TRUE(line.starts_with(exchange.replyStart)) << line;
  }
}

TEST_F(Win32PortTest, ASilentReadReturnsAfterOneReadTimeout) {
  ASSERT_TRUE(ComOpen(portPath));
  // A limit of 50 ms has passed by the time the first 1000 ms read comes back empty. With the
  // default of 5000 the call could run beyond the 3000 ms bound.
  ComTimeout = 50;
  char buffer[4];
  const std::uint32_t start = Platform().TickCount();
  EXPECT_FALSE(ComRead(buffer, 4));
  const std::uint32_t elapsed = Platform().TickCount() - start;
  EXPECT_GE(elapsed, 950u);
  EXPECT_LT(elapsed, 3000u);
}

TEST_F(Win32PortTest, ASecondOpenerIsRefusedUntilTheFirstCloses) {
  if (testsupport::RunningUnderWine()) {
    GTEST_SKIP() << "Wine does not enforce share mode 0 on serial devices";
  }
  // The first opener goes through Platform and not ComOpen, so ComHandle stays invalid and the
  // check below shows that the refused open stored nothing.
  const PortHandle first = Platform().OpenPort(portPath);
  ASSERT_NE(first, InvalidPortHandle);
  EXPECT_FALSE(ComOpen(portPath));
  EXPECT_EQ(ComHandle, InvalidPortHandle);
  ASSERT_TRUE(Platform().ClosePort(first));
  const PortHandle again = Platform().OpenPort(portPath);
  EXPECT_NE(again, InvalidPortHandle);
  Platform().ClosePort(again);
}

}  // namespace
