// The fake port and the scripted far end that the serial tests stand on.

#include "sim/doubles/FakePort.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "sim/doubles/ScriptedPeer.h"

namespace {

using os::InvalidPortHandle;
using os::PortHandle;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using testsupport::FakePort;
using testsupport::ScriptedPeer;

const std::string Com1 = "\\\\.\\COM1";

// Notes the breaks and the speeds of what the host wrote.
class BreakPeer final : public testsupport::FakePeer {
 public:
  void Receive(std::uint64_t, std::span<const std::uint8_t>, std::uint32_t hostBaud) override {
    bauds.push_back(hostBaud);
  }
  void Break(std::uint64_t now, bool on) override { breaks.emplace_back(now, on); }
  // With nothing ever due, a read on this peer can only time out.
  std::optional<std::uint64_t> NextSendTime(std::uint64_t) override { return std::nullopt; }
  void TakeSent(std::uint64_t, std::vector<testsupport::SentByte>&, std::uint32_t) override {}

  std::vector<std::uint32_t> bauds;
  std::vector<std::pair<std::uint64_t, bool>> breaks;
};

// Sends bytes at set microseconds.
class MicrosecondPeer final : public testsupport::FakePeer {
 public:
  void Receive(std::uint64_t, std::span<const std::uint8_t>, std::uint32_t) override {}
  void Break(std::uint64_t, bool) override {}
  std::optional<std::uint64_t> NextSendTime(std::uint64_t) override {
    if (sent.empty()) return std::nullopt;
    return sent.front().at;
  }
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t) override {
    while (!sent.empty() && sent.front().at <= now) {
      out.push_back(sent.front());
      sent.pop_front();
    }
  }

  // Must be in order of time: only the front is looked at, so a later byte placed first would hold
  // back the ones behind it.
  std::deque<testsupport::SentByte> sent;
};

class FakePortTest : public ::testing::Test {
 protected:
  FakePortTest() {
    port.AttachPeer(&peer);
    handle = port.OpenPort(Com1);
    os::PortTimeouts timeouts;
    timeouts.ReadTotalTimeoutConstant = 1000;
    timeouts.WriteTotalTimeoutConstant = 2000;
    port.SetTimeouts(handle, timeouts);
  }

  // One platform read of `count` bytes; what it returned.
  std::string Read(std::uint32_t count) {
    std::string bytes(count, '\0');
    std::uint32_t got = 0;
    // A timeout is not a failure: the call still succeeds and reports the bytes that came, perhaps
    // none.
    EXPECT_TRUE(port.Read(handle, reinterpret_cast<std::uint8_t*>(bytes.data()), count, got));
    bytes.resize(got);
    return bytes;
  }
  bool Write(const std::string& bytes) {
    // The count is dropped, so a short write looks the same to the caller as a whole one.
    std::uint32_t written = 0;
    return port.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()), written);
  }
  void SetSpeed(std::uint32_t baud) {
    // Starts from the current state so that only the speed changes.
    os::LineState state = port.CurrentState();
    state.BaudRate = baud;
    ASSERT_TRUE(port.SetLineState(handle, state));
  }

  FakePort port;
  ScriptedPeer peer;
  PortHandle handle = InvalidPortHandle;
};

TEST_F(FakePortTest, AReadWaitsForBytesDueWithinItsTimeout) {
  SetSpeed(19200);
  peer.SendAt(300, "ab");
  peer.SendAt(900, "c");
  peer.SendAt(2500, "d");
  // The read ends as soon as its third byte is there, at 900 ms. The next one may wait until 1900
  // ms, too early for "d" at 2500, and the third, begun at 1900, finds it.
  EXPECT_EQ(Read(3), "abc");
  EXPECT_EQ(port.Now(), 900u);
  EXPECT_EQ(Read(2), "");  // "d" is due after this read's timeout
  EXPECT_EQ(port.Now(), 1900u);
  EXPECT_EQ(Read(1), "d");
  EXPECT_EQ(port.Now(), 2500u);
}

TEST_F(FakePortTest, AByteIsHeardAtTheFirstMillisecondByWhichItWasSent) {
  MicrosecondPeer timed;
  port.AttachPeer(&timed);
  SetSpeed(19200);
  // Times are in microseconds and are rounded up to whole milliseconds: 1 and 1000 are both heard
  // at 1 ms, 2001 at 3 ms and 1'002'001 at 1003 ms.
  timed.sent = {{1, 'a', 19200}, {1000, 'b', 19200}, {2001, 'c', 19200}, {1'002'001, 'd', 19200}};
  EXPECT_EQ(Read(1), "a");
  EXPECT_EQ(port.Now(), 1u);
  EXPECT_EQ(Read(1), "b");
  EXPECT_EQ(port.Now(), 1u);
  EXPECT_EQ(Read(1), "c");
  EXPECT_EQ(port.Now(), 3u);
  // Heard at 1003 ms, when the read that began at 3 ms has timed out.
  EXPECT_EQ(Read(1), "");
  EXPECT_EQ(Read(1), "d");
  EXPECT_EQ(port.Now(), 1003u);
}

TEST_F(FakePortTest, BytesSentAtAnotherSpeedAreNotHeard) {
  SetSpeed(19200);
  peer.SendAt(10, "x", 115200);
  peer.SendAt(20, "y", 19200);
  peer.SendAt(1500, "z", 115200);
  EXPECT_EQ(Read(1), "y");
  // Moves the clock from 20 to 1020 ms, still before "z" is sent at 1500.
  port.Advance(1000);
  SetSpeed(115200);  // "z" arrives after the switch
  // Asks for two bytes so that an "x" kept from before the switch would show up as well. The read
  // waits out its timeout and returns "z" alone.
  EXPECT_EQ(Read(2), "z");
}

TEST_F(FakePortTest, PurgeDropsWhatArrivedButNotWhatComesLater) {
  SetSpeed(19200);
  peer.SendAt(10, "old");
  peer.SendAt(500, "new");
  // By 100 ms "old" has arrived and lies unread, while "new" is not due until 500.
  port.Advance(100);
  ASSERT_TRUE(port.Purge(handle));
  EXPECT_EQ(Read(3), "new");
}

TEST_F(FakePortTest, ShortWritesTakeTheirWriteTimeout) {
  peer.OnRequest("abcd");
  // Only three of the four bytes go out, and the call takes the full 2000 ms yet succeeds. The
  // single "d" is within the limit and costs no time, and the peer joins both pieces into one
  // request.
  port.faults.writeLimit = 3;
  EXPECT_TRUE(Write("abcd"));
  EXPECT_EQ(port.Now(), 2000u);
  EXPECT_TRUE(Write("d"));
  EXPECT_EQ(port.Now(), 2000u);
  port.SetWriteDuration(7);
  port.faults.writeLimit.reset();
  peer.OnRequest("e");
  EXPECT_TRUE(Write("e"));
  EXPECT_EQ(port.Now(), 2007u);
  // Problems also lists requests that were never written, so it is asked only after the whole
  // script has been played.
  EXPECT_THAT(peer.Problems(), IsEmpty());
}

TEST_F(FakePortTest, BreaksAndSpeedsReachThePeer) {
  BreakPeer breakPeer;
  port.AttachPeer(&breakPeer);
  SetSpeed(38400);
  ASSERT_TRUE(port.SetBreak(handle));
  // The port sleeps in milliseconds, so the break's end reaches the peer as 500'000.
  port.Sleep(500);
  ASSERT_TRUE(port.ClearBreak(handle));
  EXPECT_TRUE(Write("x"));
  // The peer counts microseconds.
  EXPECT_THAT(breakPeer.breaks, ElementsAre(std::pair<std::uint64_t, bool>{0, true},
                                            std::pair<std::uint64_t, bool>{500'000, false}));
  EXPECT_THAT(breakPeer.bauds, ElementsAre(38400u));
}

TEST_F(FakePortTest, ThePortIsExclusiveAndAClosedHandleIsDead) {
  EXPECT_EQ(port.OpenPort(Com1), InvalidPortHandle);
  ASSERT_TRUE(port.ClosePort(handle));
  EXPECT_FALSE(port.ClosePort(handle));
  os::LineState state;
  EXPECT_FALSE(port.GetLineState(handle, state));
  std::uint8_t byte = 0;
  std::uint32_t got = 0;
  EXPECT_FALSE(port.Read(handle, &byte, 1, got));
  const PortHandle again = port.OpenPort(Com1);
  EXPECT_NE(again, InvalidPortHandle);
  // A closed handle's value is not given to the next opening, so a stale copy cannot reach the new
  // one.
  EXPECT_NE(again, handle);
}

TEST_F(FakePortTest, OnlyTheConfiguredPathOpens) {
  // The port has to be free first, or both openings below would fail for being exclusive, whatever
  // the path.
  port.ClosePort(handle);
  port.SetPath("\\\\.\\COM3");
  EXPECT_EQ(port.OpenPort(Com1), InvalidPortHandle);
  EXPECT_NE(port.OpenPort("\\\\.\\COM3"), InvalidPortHandle);
}

TEST_F(FakePortTest, TheTickCountStartsWhereToldAndWraps) {
  // Three ticks on from 0xFFFFFFFE pass the 32-bit end and give 1. The start value shifts the tick
  // count alone: Now still counts from 0.
  port.SetTickStart(0xFFFFFFFEu);
  EXPECT_EQ(port.TickCount(), 0xFFFFFFFEu);
  port.Sleep(3);
  EXPECT_EQ(port.TickCount(), 1u);
  EXPECT_EQ(port.Now(), 3u);
}

TEST_F(FakePortTest, AScriptedExchangeReadsLikeTheWire) {
  std::uint64_t completedAt = 0;
  // The delay runs from the moment the request is complete: written at 50 ms, answered at 150.
  peer.OnRequest("\r").After(100).Reply("OK\r");
  // Then is called during the write that completes the request, before the reply is read, and its
  // time is in milliseconds, unlike the microseconds a peer is given.
  peer.OnRequest("VERSION\r").Reply("KAV60 1.2\r").Then([&](std::uint64_t now) {
    completedAt = now;
  });
  port.Advance(50);
  ASSERT_TRUE(Write("\r"));
  EXPECT_EQ(Read(3), "OK\r");
  EXPECT_EQ(port.Now(), 150u);
  ASSERT_TRUE(Write("VERSION\r"));
  EXPECT_EQ(completedAt, 150u);
  EXPECT_EQ(Read(10), "KAV60 1.2\r");
  EXPECT_EQ(peer.Received(), "\rVERSION\r");
  EXPECT_THAT(peer.Problems(), IsEmpty());
}

TEST_F(FakePortTest, GoingAgainstTheScriptNamesTheLineThatScriptedIt) {
  // The two OnRequest calls must stay directly below this line, with nothing in between, not even
  // a comment: the expected messages name their line numbers, counted from here.
  const int line = __LINE__ + 1;
  peer.OnRequest("AB").Reply("never");
  peer.OnRequest("CD");
  ASSERT_TRUE(Write("AX"));
  EXPECT_EQ(Read(5), "");
  const std::vector<std::string> problems = peer.Problems();
  // One wrong write leaves three problems: the mismatch itself, then one for each of the two
  // requests that never came.
  ASSERT_THAT(problems, SizeIs(3));
  EXPECT_THAT(problems[0], HasSubstr(":" + std::to_string(line) + ": expected \"AB\""));
  EXPECT_THAT(problems[0], HasSubstr("wrote \"AX\""));
  EXPECT_THAT(problems[1], HasSubstr(":" + std::to_string(line) + ": the host never wrote \"AB\""));
  EXPECT_THAT(problems[2], HasSubstr(":" + std::to_string(line + 1) + ": the host never wrote"));

  ScriptedPeer empty;
  // Called without a port. With nothing scripted, any byte is one too many, and a control
  // character is shown as its hex value.
  empty.Receive(0, std::vector<std::uint8_t>{0x0D}, 19200);
  EXPECT_THAT(empty.Problems(), ElementsAre(HasSubstr("\"<0D>\" past the end of the script")));
}

}  // namespace
