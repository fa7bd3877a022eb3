// The serial link on the fake port: every wait is virtual time.

#include "core/serial/ComPort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/update/MainState.h"
#include "sim/doubles/FakePort.h"
#include "sim/doubles/ScriptedPeer.h"

namespace testsupport {

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// PortCallKind. The names are indexed by the enum's value: they must keep its order, and a new
// kind needs its name at the same position.
void PrintTo(PortCallKind kind, std::ostream* out) {
  static const char* const names[] = {
      "Open",     "Close",      "GetState", "SetState", "GetTimeouts", "SetTimeouts",
      "SetBreak", "ClearBreak", "Purge",    "Read",     "Write",       "Sleep",
  };
  *out << names[static_cast<int>(kind)];
}

}  // namespace testsupport

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::PortCall;
using testsupport::PortCallKind;

const std::string Com1 = "\\\\.\\COM1";

// Hands everything to `inner` and presses Cancel once the line is looked at from `at` on
// (microseconds, the peer's clock).
class CancelAt final : public testsupport::FakePeer {
 public:
  // Keeps a reference to the inner peer, which must outlive this one. The time is in microseconds,
  // so a test that counts in milliseconds has to scale it.
  CancelAt(testsupport::FakePeer& inner, std::uint64_t at) : inner_(inner), at_(at) {}
  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override {
    inner_.Receive(now, bytes, hostBaud);
  }
  void Break(std::uint64_t now, bool on) override { inner_.Break(now, on); }
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override {
    return inner_.NextSendTime(now);
  }
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t hostBaud) override {
    // The flag goes up before the bytes are handed over, so the look that delivers the bytes is
    // also the one that cancels.
    if (now >= at_) AbortRequested = true;
    inner_.TakeSent(now, out, hostBaud);
  }

 private:
  testsupport::FakePeer& inner_;
  std::uint64_t at_;
};

class ComPortTest : public ::testing::Test {
 protected:
  // The serial code keeps its state in globals, so they are reset both before and after each test;
  // otherwise a cancel or a deadline from one test would reach the next.
  ComPortTest() {
    ResetComState();
    ResetMainState();
    os::InstallPlatform(&port);
    port.AttachPeer(&peer);
  }
  ~ComPortTest() override {
    // Runs before the members are destroyed, so the platform pointer is gone before the port it
    // points to.
    os::InstallPlatform(nullptr);
    ResetComState();
    ResetMainState();
  }
  void TearDown() override { EXPECT_THAT(peer.Problems(), IsEmpty()); }

  // Opens the port as a run does, then forgets the calls and notes the time.
  void Open() {
    // A fatal failure here returns from this helper only; the test that called it goes on.
    ASSERT_TRUE(ComOpen(Com1));
    port.ClearCalls();
    // Not zero: the break and the quiet after it take 500 ms each, so the first open leaves the
    // clock at 1000. Scripted send times are therefore given relative to this value.
    t0 = port.Now();
  }

  std::vector<PortCallKind> Kinds() const {
    std::vector<PortCallKind> kinds;
    for (const PortCall& call : port.Calls()) kinds.push_back(call.kind);
    return kinds;
  }
  std::vector<PortCall> CallsOf(PortCallKind kind) const {
    std::vector<PortCall> calls;
    for (const PortCall& call : port.Calls()) {
      if (call.kind == kind) calls.push_back(call);
    }
    return calls;
  }
  // Virtual milliseconds since the last Open, which leaves out the time the open itself took.
  std::uint64_t Elapsed() const { return port.Now() - t0; }

  testsupport::FakePort port;
  testsupport::ScriptedPeer peer;
  std::uint64_t t0 = 0;
};

TEST_F(ComPortTest, ZeroOrNegativeCountsSucceedWithoutTouchingThePort) {
  // With a cancel pending and no port, success can come only from looking at the count before
  // anything else.
  AbortRequested = true;  // and no port open
  char buffer[4] = {'w', 'x', 'y', 'z'};
  for (const std::int32_t count : {0, -1}) {
    EXPECT_TRUE(ComWrite(buffer, count));
    EXPECT_TRUE(ComRead(buffer, count));
  }
  EXPECT_THAT(port.Calls(), IsEmpty());
  EXPECT_EQ(std::string(buffer, 4), "wxyz");
}

TEST_F(ComPortTest, WritesGoOutInPiecesOfEight) {
  Open();
  peer.OnRequest("123456789");
  ASSERT_TRUE(ComWrite("123456789", 9));
  const auto writes = CallsOf(PortCallKind::Write);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(std::string(writes[0].bytes.begin(), writes[0].bytes.end()), "12345678");
  EXPECT_EQ(std::string(writes[1].bytes.begin(), writes[1].bytes.end()), "9");
}

TEST_F(ComPortTest, AShortWriteIsFollowedByTheRest) {
  Open();
  // The port takes at most five bytes per call, so the eight go out as 5 and then 3, and the
  // second call asks for just the rest.
  port.faults.writeLimit = 5;
  peer.OnRequest("ABCDEFGH");
  ASSERT_TRUE(ComWrite("ABCDEFGH", 8));
  const auto writes = CallsOf(PortCallKind::Write);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].asked, 8u);
  EXPECT_EQ(writes[0].done, 5u);
  EXPECT_EQ(writes[1].asked, 3u);
  EXPECT_EQ(writes[1].done, 3u);
}

TEST_F(ComPortTest, AWriteThatTheLineDoesNotTakeFailsAtTheDeadline) {
  Open();
  port.faults.writeLimit = 0;  // each write then lasts its 2000 ms write timeout
  EXPECT_FALSE(ComWrite("ABCD", 4));
  // The deadline is the 5000 ms set by the open and is looked at between writes. After two writes
  // 4000 ms have passed, so a third starts, and it ends at 6000 ms.
  EXPECT_EQ(CallsOf(PortCallKind::Write).size(), 3u);
  EXPECT_EQ(Elapsed(), 6000u);
}

TEST_F(ComPortTest, CancelBeforeTheCallTouchesNothing) {
  Open();
  AbortRequested = true;
  char buffer[4] = {'w', 'x', 'y', 'z'};
  std::string line = "kept";
  EXPECT_FALSE(ComWrite("ABCD", 4));
  // A cancelled read reports success while the write and the line read report failure. Callers
  // can't take true from ComRead to mean that the buffer was filled.
  EXPECT_TRUE(ComRead(buffer, 4));
  EXPECT_FALSE(ComReadLine(line));
  EXPECT_THAT(port.Calls(), IsEmpty());
  EXPECT_EQ(std::string(buffer, 4), "wxyz");
  EXPECT_EQ(line, "kept");
}

TEST_F(ComPortTest, CancelDuringAReadEndsItWithTheUnreadBytesUnchanged) {
  Open();
  // The cancel comes at the same moment as the two bytes, 10 ms into a platform read that asks for
  // four.
  CancelAt cancelling(peer, (t0 + 10) * testsupport::MicrosPerMilli);
  port.AttachPeer(&cancelling);
  peer.SendAt(t0 + 10, "ab");
  char buffer[4] = {'w', 'x', 'y', 'z'};
  EXPECT_TRUE(ComRead(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abyz");
  // The platform read under way ran to its timeout; the next turn saw the cancel.
  EXPECT_EQ(CallsOf(PortCallKind::Read).size(), 1u);
  EXPECT_EQ(Elapsed(), 1000u);
}

TEST_F(ComPortTest, WithoutAPortTransfersFail) {
  // With this much time left a retry would be possible, so the single write and single read
  // recorded below show that a failed call ends the transfer at once.
  ComTimeout = 5000;  // as a failed open leaves it
  char buffer[4] = {};
  std::string line = "kept";
  EXPECT_FALSE(ComWrite("ABCD", 4));
  EXPECT_FALSE(ComRead(buffer, 4));
  EXPECT_FALSE(ComReadLine(line));
  EXPECT_EQ(line, "kept");
  // Write and read reach the platform with the invalid handle; the line read does not.
  EXPECT_THAT(Kinds(), ElementsAre(PortCallKind::Write, PortCallKind::Read));
}

TEST_F(ComPortTest, AReadThatRunsOutOfTimeKeepsWhatArrived) {
  Open();
  peer.SendAt(t0 + 10, "abc");
  char buffer[4] = {'w', 'x', 'y', 'z'};
  EXPECT_FALSE(ComRead(buffer, 4));
  EXPECT_EQ(std::string(buffer, 4), "abcz");
  const auto reads = CallsOf(PortCallKind::Read);
  // The first read asks for 4 bytes, gets 3 and lasts its full 1000 ms. Four more reads ask for
  // the missing byte, 1000 ms each, until the 5000 ms deadline is reached.
  ASSERT_EQ(reads.size(), 5u);
  EXPECT_EQ(reads[0].asked, 4u);
  EXPECT_EQ(reads[1].asked, 1u);
}

TEST_F(ComPortTest, ALineKeepsEveryByteButTheCr) {
  Open();
  // The length is given because the text holds a NUL, where a plain C string would end.
  const std::string wire("AB\nC\0\x82\xA0\r", 8);
  peer.SendAt(t0 + 5, wire);
  std::string line;
  ASSERT_TRUE(ComReadLine(line));
  EXPECT_EQ(line, wire.substr(0, 7));
  // Asking for one byte at a time keeps the read from taking bytes that follow the CR. Eight reads
  // for eight bytes, the CR included.
  for (const PortCall& read : CallsOf(PortCallKind::Read)) EXPECT_EQ(read.asked, 1u);
  EXPECT_EQ(CallsOf(PortCallKind::Read).size(), 8u);
}

TEST_F(ComPortTest, ALineLongerThanAnyReplyFailsAtItsLimit) {
  struct Case {
    std::size_t bytes;
    bool result;
  };
  // The CR does not count towards the limit: 256 bytes and a CR pass, while the 257th byte fails
  // the call and is not stored.
  for (const Case& c : {Case{256, true}, Case{257, false}}) {
    SCOPED_TRACE(c.bytes);
    Open();
    peer.SendAt(t0 + 5, std::string(c.bytes, 'K') + "\r");
    std::string line;
    EXPECT_EQ(ComReadLine(line), c.result);
    EXPECT_EQ(line, std::string(256, 'K')) << "nothing past the limit is kept";
    EXPECT_EQ(ComProblem, c.result ? "" : "the device sent a line longer than 256 bytes");
    // The port has to be closed before the next turn opens it again, because an open port refuses
    // a second open.
    ComClose();
  }
  Open();
  EXPECT_EQ(ComProblem, "") << "each open starts afresh";
}

// A device that has gone fails every transfer from then on without touching the port; a
// line that merely fails a read is no gone device.
TEST_F(ComPortTest, ADeviceThatHasGoneFailsEveryTransferAtOnce) {
  Open();
  // First a plain read fault with the device still there: the call fails, but neither the flag nor
  // the problem text may change.
  port.faults.read = true;
  std::uint8_t buffer[4] = {};
  EXPECT_FALSE(ComRead(buffer, 4));
  EXPECT_FALSE(ComDeviceGone) << "a failed read alone";
  EXPECT_EQ(ComProblem, "");
  port.faults.read = false;

  // From this moment on the device is gone, and the first transfer to fail is the one that finds
  // out and sets the flag.
  port.faults.goneFrom = port.Now();
  EXPECT_FALSE(ComWrite("\r", 1));
  EXPECT_TRUE(ComDeviceGone);
  EXPECT_EQ(ComProblem, "the serial adapter was disconnected");
  port.ClearCalls();
  const std::uint64_t gone = port.Now();
  std::string line;
  // On a healthy port a pending cancel makes ComRead return true, as tested above. Here it must
  // return false, so the check for a gone device has to come before the check for a cancel.
  AbortRequested = true;
  EXPECT_FALSE(ComRead(buffer, 4)) << "not even a cancel makes it a success";
  AbortRequested = false;
  EXPECT_FALSE(ComReadLine(line));
  EXPECT_FALSE(ComWrite("\r", 1));
  EXPECT_TRUE(port.Calls().empty());
  // An unmoved clock shows that the three calls neither waited nor slept.
  EXPECT_EQ(port.Now(), gone);

  ComClose();
  port.faults.goneFrom.reset();
  Open();
  EXPECT_FALSE(ComDeviceGone) << "each open starts afresh";
  EXPECT_EQ(ComProblem, "");
}

TEST_F(ComPortTest, AfterTheDeadlineOnlyACrStillEndsALine) {
  struct Case {
    const char* late;
    bool result;
    const char* line;
  };
  for (const Case& c : {Case{"\r", true, "AB"}, Case{"X", false, "ABX"}}) {
    SCOPED_TRACE(c.late);
    Open();
    // Set after Open, which puts the deadline at 5000. The port's own read timeout is still 1000
    // ms, so the read that waits for a third byte runs past the 50 ms deadline and gets the late
    // byte at 60 ms. A CR then completes the line; an X is kept, but the call fails.
    ComTimeout = 50;
    peer.SendAt(t0 + 10, "AB");
    peer.SendAt(t0 + 60, c.late);
    std::string line;
    EXPECT_EQ(ComReadLine(line), c.result);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(Elapsed(), 60u);
    ComClose();
  }
}

TEST_F(ComPortTest, ASilentLineCostsWholeReadTimeouts) {
  struct Case {
    const char* what;
    std::uint32_t comTimeout;
    std::uint32_t readTimeout;  // of the port
    std::uint32_t tickAtStart;
    std::size_t reads;
    std::uint64_t elapsed;
  };
  // The deadline is checked between platform reads, so the time spent is a whole number of read
  // timeouts. A 50 ms deadline still costs one read of 1000 ms. With 999 ms reads, five end at
  // 4995, just short of 5000, so a sixth runs to 5994. In the last row the 32-bit tick count wraps
  // during the third read, and the result must be the same as without the wrap.
  const Case cases[] = {
      {"short deadline", 50, 1000, 0, 1, 1000},
      {"open deadline", 5000, 1000, 0, 5, 5000},
      {"reads ending a hair early", 5000, 999, 0, 6, 5994},
      {"tick count wrapping", 5000, 1000, 0xFFFFFFFFu - 2500, 5, 5000},
  };
  const std::pair<const char*, std::function<bool()>> transfers[] = {
      {"ComRead",
       [] {
         char buffer[4];
         return ComRead(buffer, 4);
       }},
      {"ComReadLine",
       [] {
         std::string line;
         return ComReadLine(line);
       }},
  };
  for (const Case& c : cases) {
    for (const auto& [name, transfer] : transfers) {
      SCOPED_TRACE(std::string(c.what) + ", " + name);
      Open();
      os::PortTimeouts timeouts = port.CurrentTimeouts();
      // Changed after Open, since ComOpen writes its own 1000 ms into the port.
      timeouts.ReadTotalTimeoutConstant = c.readTimeout;
      port.SetCurrentTimeouts(timeouts);
      // Each Open moves the virtual clock on, so the time already passed is subtracted to make the
      // tick count read tickAtStart now. The subtraction is unsigned and may wrap.
      port.SetTickStart(c.tickAtStart - static_cast<std::uint32_t>(t0));
      ComTimeout = c.comTimeout;
      EXPECT_FALSE(transfer());
      EXPECT_EQ(CallsOf(PortCallKind::Read).size(), c.reads);
      EXPECT_EQ(Elapsed(), c.elapsed);
      ComClose();
    }
  }
}

TEST_F(ComPortTest, TransfersYieldOnceEveryThousandOrSoTurns) {
  struct Case {
    const char* name;
    std::function<bool()> transfer;
    PortCallKind kind;
    std::size_t callsBeforeSleep;
  };
  // The line read yields one turn earlier than the other two, hence 1000 calls before its sleep
  // instead of 1001.
  const Case cases[] = {
      {"ComWrite", [] { return ComWrite("ABCD", 4); }, PortCallKind::Write, 1001},
      {"ComRead",
       [] {
         char buffer[4];
         return ComRead(buffer, 4);
       },
       PortCallKind::Read, 1001},
      {"ComReadLine",
       [] {
         std::string line;
         return ComReadLine(line);
       },
       PortCallKind::Read, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    // Transfers that take no time and move nothing; only the yield moves the clock.
    port.SetCurrentTimeouts({});
    port.faults.writeLimit = 0;
    // The sleep lasts 1 ms, which is just enough to reach this deadline. Without the yield the
    // clock would stand still and the transfer would not end.
    ComTimeout = 1;
    EXPECT_FALSE(c.transfer());
    const std::vector<PortCallKind> kinds = Kinds();
    const auto sleep = std::find(kinds.begin(), kinds.end(), PortCallKind::Sleep);
    ASSERT_NE(sleep, kinds.end());
    EXPECT_EQ(static_cast<std::size_t>(sleep - kinds.begin()), c.callsBeforeSleep);
    // Together with the position of the sleep this shows that the calls before it are transfers
    // and nothing else.
    EXPECT_EQ(std::count(kinds.begin(), sleep, c.kind),
              static_cast<std::ptrdiff_t>(c.callsBeforeSleep));
    // The index of the sleep equals the number of calls before it; what it asked for is its
    // length, 1 ms.
    EXPECT_EQ(port.Calls()[c.callsBeforeSleep].asked, 1u);
    port.faults.writeLimit.reset();
    ComClose();
  }
}

TEST_F(ComPortTest, OpenConfiguresTheLineSendsABreakAndPurges) {
  // A port left in odd settings by another program.
  os::LineState odd;
  odd.BaudRate = 9600;
  odd.ByteSize = 7;
  odd.Parity = 2;
  odd.StopBits = 2;
  odd.fParity = odd.fOutxCtsFlow = odd.fOutxDsrFlow = odd.fDsrSensitivity = true;
  odd.fTXContinueOnXoff = odd.fOutX = odd.fInX = odd.fErrorChar = odd.fNull = true;
  odd.fAbortOnError = true;
  odd.fRtsControl = os::RtsControlEnable;
  odd.XonLim = 100;
  odd.XoffLim = 200;
  odd.XonChar = 0x11;
  odd.XoffChar = 0x13;
  odd.ErrorChar = '?';
  odd.EofChar = 0x1A;
  odd.EvtChar = '\n';
  port.SetCurrentState(odd);
  ComTimeout = 50;

  ASSERT_TRUE(ComOpen(Com1));
  EXPECT_EQ(ComTimeout, 5000u);
  EXPECT_NE(ComHandle, os::InvalidPortHandle);
  // The purge comes last, so whatever arrives during the break and the quiet after it is dropped
  // before the first exchange.
  EXPECT_THAT(Kinds(),
              ElementsAre(PortCallKind::Open, PortCallKind::GetState, PortCallKind::SetState,
                          PortCallKind::GetTimeouts, PortCallKind::SetTimeouts,
                          PortCallKind::SetBreak, PortCallKind::Sleep, PortCallKind::ClearBreak,
                          PortCallKind::Sleep, PortCallKind::Purge));
  const auto& calls = port.Calls();
  EXPECT_EQ(calls[0].path, Com1);

  // Starts from the odd settings and clears just the flags, so the limits and special characters
  // must come through the open unchanged.
  os::LineState expected = odd;
  expected.ClearFlags();
  expected.BaudRate = 19200;
  expected.ByteSize = 8;
  expected.Parity = os::NoParity;
  expected.StopBits = os::OneStopBit;
  expected.fBinary = true;
  expected.fDtrControl = os::DtrControlEnable;
  EXPECT_EQ(calls[2].state, expected);
  // These two numbers set the pace in the other tests: 1000 ms for a read that gets nothing and
  // 2000 ms for a write that is not taken.
  EXPECT_EQ(calls[4].timeouts, (os::PortTimeouts{0, 0, 1000, 0, 2000}));

  EXPECT_EQ(calls[7].at - calls[5].at, 500u);  // the break
  EXPECT_EQ(calls[9].at - calls[7].at, 500u);  // the quiet after it
}

TEST_F(ComPortTest, AFailedOpenLeavesNoPortOpen) {
  struct Case {
    const char* what;
    std::function<void(testsupport::FakePort&)> arrange;
    // True where the platform's open succeeded and a later step failed, so the port has to be
    // closed again.
    bool reachesTheOpenPort;
    const char* problem;
  };
  constexpr const char* Refused = "the port refused its line settings";
  constexpr const char* Gone = "the serial adapter was disconnected";
  // Setting up takes no virtual time. A device gone from 0 therefore fails at the line settings,
  // while one gone from 1 passes them and is noticed only after the break has moved the clock. A
  // gone device is reported as such, not as refused settings.
  const Case cases[] = {
      {"missing port",
       [](testsupport::FakePort& p) {
         p.faults.open = true;
         p.faults.openFailure = {"no such port", false};
       },
       false, "no such port"},
      {"port held elsewhere", [](testsupport::FakePort& p) { p.OpenPort(Com1); }, false, ""},
      {"line state unreadable", [](testsupport::FakePort& p) { p.faults.getState = true; }, true,
       Refused},
      {"line state refused", [](testsupport::FakePort& p) { p.faults.setState = true; }, true,
       Refused},
      {"timeouts unreadable", [](testsupport::FakePort& p) { p.faults.getTimeouts = true; }, true,
       Refused},
      {"timeouts refused", [](testsupport::FakePort& p) { p.faults.setTimeouts = true; }, true,
       Refused},
      {"adapter pulled while set up", [](testsupport::FakePort& p) { p.faults.goneFrom = 0; }, true,
       Gone},
      // The results of the break and the purge tell only that.
      {"adapter pulled during the break", [](testsupport::FakePort& p) { p.faults.goneFrom = 1; },
       true, Gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new port for each case, so no fault carries over from the one before.
    testsupport::FakePort fresh;
    os::InstallPlatform(&fresh);
    c.arrange(fresh);
    // Forgets the calls made while arranging: the case of the port held elsewhere opens it on this
    // same fake.
    fresh.ClearCalls();
    // Stale values, to show that a failing open also resets the deadline and replaces the old
    // problem text, if need be with an empty one.
    ComTimeout = 50;
    ComProblem = "left over";
    EXPECT_FALSE(ComOpen(Com1));
    EXPECT_EQ(ComHandle, os::InvalidPortHandle);
    EXPECT_EQ(ComTimeout, 5000u);
    EXPECT_EQ(ComProblem, c.problem);
    const std::vector<PortCall>& calls = fresh.Calls();
    ASSERT_FALSE(calls.empty());
    if (c.reachesTheOpenPort) {
      EXPECT_EQ(calls.back().kind, PortCallKind::Close);
      EXPECT_FALSE(fresh.IsOpen());
    } else {
      // The one call is the open itself; with no handle obtained there must be no close.
      EXPECT_EQ(calls.size(), 1u);
    }
  }
}

TEST_F(ComPortTest, CloseTwiceClosesOnce) {
  Open();
  EXPECT_TRUE(ComClose());
  EXPECT_TRUE(ComClose());
  EXPECT_EQ(ComHandle, os::InvalidPortHandle);
  // The second close finds the handle already invalid and succeeds without calling the platform.
  EXPECT_THAT(Kinds(), ElementsAre(PortCallKind::Close));
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(ComPortTest, SetBaudRateReplacesTheSpeedAlone) {
  Open();
  // A copy of the settings in force with just the speed changed, so the comparison catches a call
  // that alters another field.
  os::LineState expected = port.CurrentState();
  expected.BaudRate = 115200;
  EXPECT_TRUE(ComSetBaudRate(ComHandle, 115200));
  EXPECT_EQ(port.CurrentState(), expected);

  // The speed is changed by reading the settings and writing them back, and each half is made to
  // fail in turn. Either way the port must stay at 115200.
  for (bool* fault : {&port.faults.getState, &port.faults.setState}) {
    *fault = true;
    EXPECT_FALSE(ComSetBaudRate(ComHandle, 38400));
    EXPECT_EQ(port.CurrentState().BaudRate, 115200u);
    EXPECT_FALSE(ComDeviceGone) << "a refused speed alone";
    *fault = false;
  }

  // The transfers after it need not find out again.
  port.faults.goneFrom = port.Now();
  // The speed change itself records the loss, so later transfers fail at once without touching the
  // port.
  EXPECT_FALSE(ComSetBaudRate(ComHandle, 38400));
  EXPECT_TRUE(ComDeviceGone);
  EXPECT_EQ(ComProblem, "the serial adapter was disconnected");
}

}  // namespace
