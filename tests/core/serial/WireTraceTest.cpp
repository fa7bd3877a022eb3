// The wire trace around the fake port: exact times come from the virtual clock.

#include "core/serial/WireTrace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "sim/doubles/FakePort.h"
#include "sim/doubles/ScriptedPeer.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlatformDoubles.h"

namespace {

using ::testing::IsEmpty;
using testsupport::FakePort;
using testsupport::ScriptedPeer;

const std::string Com1 = "\\\\.\\COM1";

// Keeps what the trace wrote, and how much of it had been flushed.
class RecordingSink final : public WireTraceSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void Flush() override {
    // Remembers how long the text was at the last flush. When this equals the length of the text,
    // nothing is waiting to be flushed.
    flushed_ = text_.size();
    ++flushes_;
  }
  const std::string& Text() const { return text_; }
  std::size_t Flushed() const { return flushed_; }
  int Flushes() const { return flushes_; }

 private:
  std::string text_;
  std::size_t flushed_ = 0;
  int flushes_ = 0;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Drops the newlines; a last piece without one still counts as a line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The other settings keep their defaults, which the trace shows as 8N1 with RTS off.
os::LineState AtSpeed(std::uint32_t speed) {
  os::LineState state;
  state.BaudRate = speed;
  state.fDtrControl = os::DtrControlEnable;
  return state;
}

class WireTraceTest : public ::testing::Test {
 protected:
  WireTraceTest() {
    ResetComState();
    ResetMainState();
    port.AttachPeer(&peer);
    // The trace takes the place of the platform and forwards to the fake port, so the ComOpen
    // family runs through it unchanged.
    os::InstallPlatform(&trace);
  }
  ~WireTraceTest() override {
    os::InstallPlatform(nullptr);
    ResetComState();
    ResetMainState();
  }
  void TearDown() override { EXPECT_THAT(peer.Problems(), IsEmpty()); }

  // Opens the port through the trace alone at 19200 bit/s 8N1 with a 1000 ms read timeout,
  // and forgets the trace so far.
  os::PortHandle OpenQuietly() {
    // Goes around ComOpen, whose break and pauses would move the clock by a second. The open
    // therefore happens at time 0 and the expected lines can count from there.
    const os::PortHandle handle = trace.OpenPort(Com1);
    trace.SetLineState(handle, AtSpeed(19200));
    os::PortTimeouts timeouts;
    timeouts.ReadTotalTimeoutConstant = 1000;
    trace.SetTimeouts(handle, timeouts);
    // The header and the set-up lines are in the sink by now; Since cuts them off at this length.
    skip = sink.Text().size();
    return handle;
  }
  // What the trace wrote since OpenQuietly, held-back bytes included.
  std::string Since() {
    // Writes out a row that is still being filled, so a test about held-back bytes has to look at
    // the sink before calling this.
    trace.Flush();
    return sink.Text().substr(skip);
  }
  // Ignores the result and the count, because these tests judge the write by its trace alone.
  void Write(os::PortHandle handle, const std::string& bytes) {
    std::uint32_t written = 0;
    trace.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                static_cast<std::uint32_t>(bytes.size()), written);
  }

  FakePort port;
  ScriptedPeer peer;
  RecordingSink sink;
  // Microseconds the clock runs ahead of the virtual milliseconds.
  std::uint64_t extraMicros = 0;
  // Declared after the port and the sink because it holds on to both, and members are destroyed in
  // reverse order. The first function is the clock, virtual milliseconds turned into microseconds;
  // the second gives a fixed date for the header.
  WireTrace trace{port, sink, [this] { return port.Now() * 1000 + extraMicros; },
                  [] { return std::string("2024-05-01 10:00:00 UTC"); }};
  std::size_t skip = 0;
};

TEST_F(WireTraceTest, AShortExchangeReadsAsOnTheWire) {
  ASSERT_TRUE(ComOpen(Com1));
  ComTimeout = 2000;
  // The reply starts 20 ms after the request. The request goes out at 1000000, after the break and
  // the quiet of 500 ms each, so the answer is stamped 1020000.
  peer.OnRequest("VERSION\r").After(20).Reply("KAV60 V1.00\r");
  trace.Note("status: KAV60を検出中です...");
  ASSERT_TRUE(ComWrite("VERSION\r", 8));
  std::string line;
  ASSERT_TRUE(ComReadLine(line));
  ComClose();
  // The line read takes the reply one byte at a time, yet the twelve bytes share a single row.
  // Setting the timeouts leaves no line of its own.
  EXPECT_EQ(sink.Text(),
            "== \\\\.\\COM1 at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "         0  open\n"
            "         0  line 19200 bit/s 8N1, DTR on, RTS off\n"
            "         0  break on\n"
            "         0  wait 500 ms\n"
            "    500000  break off\n"
            "    500000  wait 500 ms\n"
            "   1000000  purge\n"
            "   1000000  status: KAV60を検出中です...\n"
            "   1000000  > 56 45 52 53 49 4F 4E 0D                          VERSION.\n"
            "   1020000  < 4B 41 56 36 30 20 56 31 2E 30 30 0D              KAV60 V1.00.\n"
            "   1020000  close\n");
  EXPECT_EQ(sink.Flushed(), sink.Text().size());
}

TEST_F(WireTraceTest, BytesShowInHexWithOnlyPrintableAsciiBeside) {
  const os::PortHandle handle = OpenQuietly();
  // The length is explicit because the first byte is NUL. 0x20 and 0x7E are the first and last
  // bytes shown as themselves; their neighbours 0x1F and 0x7F become dots, and so do the bytes
  // from 0x80 up. The escape byte is a dot too, so the trace can't steer a terminal.
  const std::string bytes("\x00\x1F\x20\x41\x7E\x7F\x80\xFF\x0D\x0A\x1B[2J", 14);
  peer.OnRequest(bytes);
  Write(handle, bytes);
  EXPECT_EQ(Since(),
            "         0  > 00 1F 20 41 7E 7F 80 FF 0D 0A 1B 5B 32 4A        .. A~......[2J\n");
}

TEST_F(WireTraceTest, TimesAreMicrosecondsRightAligned) {
  const os::PortHandle handle = OpenQuietly();
  // The time column is ten wide: 7 is padded, 9999999999 just fits, and the eleven digits of
  // 12345678901 push the text to the right instead of being cut.
  for (const std::uint64_t micros : {7ull, 1234567ull, 9999999999ull, 12345678901ull}) {
    // Moves the trace's clock while the port's stays at 0, so times far beyond a test's usual
    // length need no waiting.
    extraMicros = micros;
    trace.Purge(handle);
  }
  EXPECT_EQ(Since(),
            "         7  purge\n"
            "   1234567  purge\n"
            "9999999999  purge\n"
            "12345678901  purge\n");
}

// Transfers as the platform saw them, and the lines they make.
struct BytesCase {
  const char* name;
  // ">ab" writes "ab", "<cd" has the device send "cd" and reads it; "+N" moves the clock
  // N ms on.
  std::vector<std::string> steps;
  std::string trace;
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class BytesTable : public WireTraceTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(BytesTable, FollowingTransfersShareLinesOfSixteen) {
  const os::PortHandle handle = OpenQuietly();
  for (const std::string& step : GetParam().steps) {
    const std::string bytes = step.substr(1);
    if (step[0] == '>') {
      // The peer is told what to expect before each write, as its list of problems must be empty
      // at the end of the test.
      peer.OnRequest(bytes);
      Write(handle, bytes);
    } else if (step[0] == '<') {
      // The bytes are due at once and the buffer is exactly their size, so the read returns
      // without waiting and the clock moves only on a "+N" step.
      peer.SendAt(port.Now(), bytes);
      std::vector<std::uint8_t> buffer(bytes.size());
      std::uint32_t got = 0;
      trace.Read(handle, buffer.data(), static_cast<std::uint32_t>(buffer.size()), got);
    } else {
      port.Advance(std::stoull(bytes));
    }
  }
  EXPECT_EQ(Since(), GetParam().trace);
}

// A row carries the time of its first byte. In PiecesOfEightJoin the second piece comes 3 ms later
// but still fills the row stamped 0, and the row that continues it has a blank time. A change of
// direction ends a row early and gives the next one its own time.
const BytesCase kBytes[] = {
    {"SixteenFitOneLine",
     {">0123456789abcdef"},
     "         0  > 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"},
    {"SeventeenWrap",
     {">0123456789abcdefg"},
     "         0  > 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
     "            > 67                                               g\n"},
    {"PiecesOfEightJoin",
     {">01234567", "+3", ">89abcdef", ">ghij"},
     "         0  > 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
     "            > 67 68 69 6A                                      ghij\n"},
    {"ADirectionChangeStartsALine",
     {">ab", "+2", "<cd", ">ef"},
     "         0  > 61 62                                            ab\n"
     "      2000  < 63 64                                            cd\n"
     "      2000  > 65 66                                            ef\n"},
    {"AFullLineThenTheOtherDirection",
     {">0123456789abcdef", "+1", "<x"},
     "         0  > 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n"
     "      1000  < 78                                               x\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, BytesTable, ::testing::ValuesIn(kBytes), CaseName());

// One event on an open port at 19200 bit/s 8N1, and the lines it adds.
struct EventCase {
  const char* name;
  // Gets the fake port and the peer besides the trace, so that a case can set a fault or script an
  // answer first.
  std::function<void(FakePort&, ScriptedPeer&, WireTrace&, os::PortHandle)> event;
  std::string trace;
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class EventTable : public WireTraceTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTable, EachEventIsALineAndFlushed) {
  const os::PortHandle handle = OpenQuietly();
  // Puts the events at 3000, so that a line stamped with the time of the open would show up.
  port.Advance(3);
  GetParam().event(port, peer, trace, handle);
  EXPECT_EQ(Since(), GetParam().trace);
  EXPECT_EQ(sink.Flushed(), sink.Text().size());
}

const EventCase kEvents[] = {
    {"SpeedChange",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       t.SetLineState(h, AtSpeed(115200));
     },
     "      3000  speed 19200 -> 115200\n"},
    {"SameSpeedAgainIsNoEvent",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       // The settings are compared with those last set, and a call that changes nothing adds no
       // line.
       t.SetLineState(h, AtSpeed(19200));
     },
     ""},
    {"OtherSettingsShowInFull",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       // More than the speed differs here, so the whole setting is written out instead of the
       // short old-to-new form.
       os::LineState state = AtSpeed(9600);
       state.ByteSize = 7;
       state.Parity = 2;
       state.StopBits = 2;
       state.fDtrControl = os::DtrControlDisable;
       state.fRtsControl = 2;
       t.SetLineState(h, state);
     },
     "      3000  line 9600 bit/s 7E2, DTR off, RTS handshake\n"},
    {"RefusedSettings",
     [](FakePort& port, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       // The fault is set on the port below, so the trace sees the refusal. It reports that in
       // place of a speed change that did not happen.
       port.faults.setState = true;
       t.SetLineState(h, AtSpeed(115200));
     },
     "      3000  set line settings failed\n"},
    {"Purge", [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) { t.Purge(h); },
     "      3000  purge\n"},
    {"Break",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       t.SetBreak(h);
       // A wait is stamped with its start, so it shares 3000 with the break, and the end of the
       // break comes at 503000.
       t.Sleep(500);
       t.ClearBreak(h);
     },
     "      3000  break on\n"
     "      3000  wait 500 ms\n"
     "    503000  break off\n"},
    {"ShortSleepsAreNotShown",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle) {
       // Too short to be shown, but its time still counts: 3 + 99 puts the next wait at 102000.
       // The limit lies between 99 and 100 ms.
       t.Sleep(99);
       t.Sleep(100);
     },
     "    102000  wait 100 ms\n"},
    {"ReadTimeoutNamesThePortsTimeout",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       os::PortTimeouts timeouts;
       // The time shown is worked out as the constant plus the multiplier for each byte asked: 250
       // + 3 x 4 = 262 ms. Starting at 3 ms, the read ends at 265000.
       timeouts.ReadTotalTimeoutConstant = 250;
       timeouts.ReadTotalTimeoutMultiplier = 3;
       t.SetTimeouts(h, timeouts);
       std::uint8_t buffer[4];
       std::uint32_t got = 0;
       t.Read(h, buffer, 4, got);
     },
     "    265000  read: nothing within 262 ms\n"},
    {"BytesThenTheirTimeout",
     [](FakePort& port, ScriptedPeer& peer, WireTrace& t, os::PortHandle h) {
       // The bytes arrive at 4 ms, but the read wants four and runs its full 1000 ms. They are
       // stamped 1003000, when the read returned. A read that brought something is no timeout; the
       // second read brings nothing and is, at 2003000.
       peer.SendAt(port.Now() + 1, "*O");
       std::uint8_t buffer[4];
       std::uint32_t got = 0;
       t.Read(h, buffer, 4, got);
       t.Read(h, buffer, 2, got);
     },
     "   1003000  < 2A 4F                                            *O\n"
     "   2003000  read: nothing within 1000 ms\n"},
    {"ShortWrite",
     [](FakePort& port, ScriptedPeer& peer, WireTrace& t, os::PortHandle h) {
       // Only the five bytes taken appear in the dump, and a line after them tells how many were
       // asked for.
       port.faults.writeLimit = 5;
       peer.OnRequest("ABCDE");
       std::uint32_t written = 0;
       t.Write(h, reinterpret_cast<const std::uint8_t*>("ABCDEFGH"), 8, written);
     },
     "      3000  > 41 42 43 44 45                                   ABCDE\n"
     "      3000  write: 5 of 8 bytes taken\n"},
    {"FailedTransfers",
     [](FakePort& port, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       // With no bytes moved there is no row of bytes, just the failure. A failed read is also
       // told apart from one that ran out of time.
       port.faults.write = true;
       port.faults.read = true;
       std::uint8_t buffer[1] = {'x'};
       std::uint32_t done = 0;
       t.Write(h, buffer, 1, done);
       t.Read(h, buffer, 1, done);
     },
     "      3000  write failed\n"
     "      3000  read failed\n"},
    {"DeviceGoneOnce",
     [](FakePort& port, ScriptedPeer&, WireTrace& t, os::PortHandle h) {
       // An answer of no leaves no line, the first yes leaves one, and a repeated yes adds
       // nothing.
       EXPECT_FALSE(t.PortGone(h));
       port.faults.goneFrom = port.Now();
       EXPECT_TRUE(t.PortGone(h));
       EXPECT_TRUE(t.PortGone(h));
     },
     "      3000  device gone\n"},
    {"Close", [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle h) { t.ClosePort(h); },
     "      3000  close\n"},
    {"NoteWithOutsideText",
     [](FakePort&, ScriptedPeer&, WireTrace& t, os::PortHandle) {
       // Control bytes are written out as \xNN, so a CR or LF inside a note can't start a new
       // trace line. The Japanese text passes through as it is.
       t.Note("status: 再起動中...\x1b]0;x\x07\r\nend");
     },
     "      3000  status: 再起動中...\\x1B]0;x\\x07\\x0D\\x0Aend\n"},
};
INSTANTIATE_TEST_SUITE_P(Rows, EventTable, ::testing::ValuesIn(kEvents), CaseName());

TEST_F(WireTraceTest, BytesWaitForTheNextEventToBeFlushed) {
  const os::PortHandle handle = OpenQuietly();
  const std::size_t before = sink.Flushed();
  peer.OnRequest("0123456789abcdefgh");
  Write(handle, "0123456789abcdefgh");
  // Eighteen bytes fill one row and leave two over. The full row has reached the sink but is not
  // flushed, which spares a flush for every row of a long transfer.
  EXPECT_EQ(sink.Flushed(), before);
  EXPECT_EQ(Lines(sink.Text().substr(skip)).size(), 1u) << "the two bytes past 16 are held";
  trace.Purge(handle);
  EXPECT_EQ(sink.Flushed(), sink.Text().size());
  // The purge first pushes out the two held bytes, then adds its own line and flushes: the full
  // row, the rest and the purge make three.
  EXPECT_EQ(Lines(sink.Text().substr(skip)).size(), 3u);
}

TEST_F(WireTraceTest, CancelIsNotedOnceEachTimeItIsRequested) {
  const os::PortHandle handle = OpenQuietly();
  AbortRequested = true;
  // The trace has no event for a cancel. It looks at the flag when it is called, and a call that
  // leaves no line of its own, like this one, is enough.
  trace.TickCount();
  port.Advance(2);
  // The flag is still up here, so it is the same request and is not noted again.
  trace.Purge(handle);
  trace.TickCount();
  AbortRequested = false;
  // The trace has to see the flag down once; without this call the second request would look like
  // a continuation of the first.
  trace.TickCount();
  AbortRequested = true;
  // The new request is noticed inside the close and comes before the close's own line.
  trace.ClosePort(handle);
  EXPECT_EQ(Since(),
            "         0  cancel requested\n"
            "      2000  purge\n"
            "      2000  cancel requested\n"
            "      2000  close\n");
}

TEST_F(WireTraceTest, AFailedOpenSaysWhy) {
  port.faults.open = true;
  // The same reason has to reach both the trace and ComProblem, which means the trace hands the
  // platform's failure on to its caller.
  port.faults.openFailure.reason = "in use by PID 1234 (minicom)";
  // The failure is still stamped 0, because the clock starts at the attempt to open and not when
  // the trace was made.
  port.Advance(7);
  EXPECT_FALSE(ComOpen("/dev/ttyUSB0"));
  EXPECT_EQ(ComProblem, "in use by PID 1234 (minicom)");
  EXPECT_EQ(sink.Text(),
            "== /dev/ttyUSB0 at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "         0  open failed: in use by PID 1234 (minicom)\n");
  EXPECT_EQ(sink.Flushed(), sink.Text().size());
}

TEST_F(WireTraceTest, EachOpenStartsTheClockAgain) {
  const os::PortHandle first = OpenQuietly();
  port.Advance(5);
  trace.ClosePort(first);
  port.Advance(5);
  // After a close the old clock runs on until the next open: 5 + 5 ms gives 10000 for this note,
  // and the lines after the second header start from 0 again.
  trace.Note("status: again");
  // The port name is escaped like a note, so the newline in it does not break the header in two.
  const os::PortHandle second = trace.OpenPort("/dev/ttyS0\n");
  port.Advance(1);
  trace.ClosePort(second);
  EXPECT_EQ(Since(),
            "      5000  close\n"
            "     10000  status: again\n"
            "== /dev/ttyS0\\x0A at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "         0  open\n"
            "      1000  close\n");
}

TEST_F(WireTraceTest, ARunsLinesFollowItsOwnHeaderAndItsOpenWritesNone) {
  port.Advance(2);
  // The run's header sets the zero point at 2 ms. The note 1 ms later reads 1000, and the open
  // after another 1 ms reads 2000 and adds no header, even though its path differs from the run's
  // name.
  trace.BeginRun("/dev/ttyUSB0");
  port.Advance(1);
  trace.Note("status: COMポートを開いています");
  port.Advance(1);
  os::PortHandle handle = trace.OpenPort(Com1);
  port.Advance(1);
  trace.ClosePort(handle);
  port.Advance(5);
  trace.BeginRun("/dev/ttyUSB0\x1b");
  trace.Note("status: again");
  port.Advance(1);
  // This open belongs to the second run and uses up its header. The open after it has no run of
  // its own and so writes one, with the path it was given.
  handle = trace.OpenPort(Com1);
  trace.ClosePort(handle);
  // A fixture's watch between runs is no run: its open starts a header of its own.
  port.Advance(1);
  handle = trace.OpenPort(Com1);
  EXPECT_EQ(sink.Text(),
            "== /dev/ttyUSB0 at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "      1000  status: COMポートを開いています\n"
            "      2000  open\n"
            "      3000  close\n"
            "== /dev/ttyUSB0\\x1B at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "         0  status: again\n"
            "      1000  open\n"
            "      1000  close\n"
            "== \\\\.\\COM1 at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "         0  open\n");
  EXPECT_EQ(sink.Flushed(), sink.Text().size());
}

// A line that moves each transfer's bytes and then says it failed, as a read does whose
// adapter is pulled right after the device sent them.
class FailsAfterMoving final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  bool Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    // The real result is dropped but the byte count stays filled in, so the caller sees both a
    // failure and the bytes that were moved.
    ForwardingPlatform::Read(port, buffer, count, bytesRead);
    return false;
  }
  bool Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    ForwardingPlatform::Write(port, buffer, count, bytesWritten);
    return false;
  }
};

TEST_F(WireTraceTest, BytesMovedByAFailedTransferComeBeforeItsFailure) {
  // The failing layer sits between the port and a second trace. The fixture's own trace stays
  // unused here, so the shared sink holds just the lines of the second one.
  FailsAfterMoving failing(port);
  WireTrace failingTrace(
      failing, sink, [this] { return port.Now() * 1000; },
      [] { return std::string("2024-05-01 10:00:00 UTC"); });
  const os::PortHandle handle = failingTrace.OpenPort(Com1);
  failingTrace.SetLineState(handle, AtSpeed(19200));
  os::PortTimeouts timeouts;
  timeouts.ReadTotalTimeoutConstant = 1000;
  failingTrace.SetTimeouts(handle, timeouts);
  port.Advance(3);
  peer.SendAt(port.Now(), "*O");
  std::uint8_t buffer[4];
  std::uint32_t done = 0;
  // Two bytes come where four are wanted, so the read lasts its 1000 ms from 3 ms on, which gives
  // 1003000. The count must still reach the caller.
  EXPECT_FALSE(failingTrace.Read(handle, buffer, 4, done));
  EXPECT_EQ(done, 2u);
  port.faults.writeLimit = 5;
  peer.OnRequest("ABCDE");
  // Five of the eight bytes go out before the failure. They are shown, followed by the failure
  // alone, without the line that a short write gets.
  EXPECT_FALSE(
      failingTrace.Write(handle, reinterpret_cast<const std::uint8_t*>("ABCDEFGH"), 8, done));
  EXPECT_EQ(sink.Text(),
            "== \\\\.\\COM1 at 2024-05-01 10:00:00 UTC (times in microseconds since then)\n"
            "         0  open\n"
            "         0  line 19200 bit/s 8N1, DTR on, RTS off\n"
            "   1003000  < 2A 4F                                            *O\n"
            "   1003000  read failed\n"
            "   1003000  > 41 42 43 44 45                                   ABCDE\n"
            "   1003000  write failed\n");
  EXPECT_EQ(sink.Flushed(), sink.Text().size());
}

TEST_F(WireTraceTest, NotesFromAnotherThreadKeepLinesWhole) {
  const os::PortHandle handle = OpenQuietly();
  constexpr int Notes = 200;
  constexpr int Writes = 2000;
  std::string wire;
  for (int i = 0; i < Writes; ++i) wire += "01234567";
  // The peer expects the 2000 pieces as one request of 16000 bytes, so a piece lost or repeated on
  // the way would not match.
  peer.OnRequest(wire);
  std::thread noter([&] {
    for (int i = 0; i < Notes; ++i) trace.Note("status: note");
  });
  for (int i = 0; i < Writes; ++i) Write(handle, "01234567");
  // The noter has to be finished before the text is read, since the sink has no lock of its own.
  noter.join();
  int notes = 0;
  std::size_t bytes = 0;
  for (const std::string& line : Lines(Since())) {
    // Ten columns of time and two spaces come first, so the text of a line starts at index 12.
    ASSERT_GE(line.size(), 13u) << line;
    if (line.substr(12) == "status: note") {
      ++notes;
    } else {
      ASSERT_EQ(line[12], '>') << line;
      // After the direction mark each byte takes three characters, a space and two digits, and the
      // first double space ends them. For eight bytes it is found at 37, and (37 - 13) / 3 = 8.
      bytes += (line.find("  ", 13) - 13) / 3;
    }
  }
  EXPECT_EQ(notes, Notes);
  // Where the notes fall depends on the threads, and so may the way the bytes are cut into rows.
  // The total number of bytes is compared, not the number of rows.
  EXPECT_EQ(bytes, wire.size());
}

}  // namespace
