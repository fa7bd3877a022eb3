/*
 * Runs the worker's two searches for a device on a virtual clock and checks the result, the speed
 * left in the worker and the exact number of carriage returns sent. A test sets up the far end,
 * opens the port, then calls ProbeDevice or FindBootloaderSpeed inside OnWorker and copies the
 * worker's speed fields into locals for the checks. ProbeDevice makes twelve tries for an
 * application and then twelve for a bootloader, while FindBootloaderSpeed looks for a bootloader
 * after a speed command. Both searches must leave the shared ComTimeout as the caller had it.
 */
#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "sim/doubles/ScriptedPeer.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

using testsupport::PortCallKind;

class ProbeTest : public SimulatedLineTest {
 protected:
  // Probe CRs that went out.
  std::size_t ProbesSent() const {
    std::size_t n = 0;
    // Compares the whole write, so a longer frame that merely contains a CR is not counted.
    for (const auto& write : Writes()) n += write == std::vector<std::uint8_t>{'\r'};
    return n;
  }
};

// A device that listens above 19200 bit/s hears the probes at lower speeds as garbage.
struct FoundCase {
  const char* name;
  bool inBootloader;
  std::uint32_t speed;
  bool garbage;
  // 0 for an application, otherwise the bootloader's model code.
  std::int32_t result;
  std::size_t probes;
};
// Listed by name, not as bytes.
void PrintTo(const FoundCase& c, std::ostream* os) { *os << c.name; }

class FoundTable : public ProbeTest, public ::testing::WithParamInterface<FoundCase> {};

TEST_P(FoundTable, FoundWhereItListens) {
  const FoundCase& c = GetParam();
  sim::SimOptions options;
  // Both speeds are set, so one row works whichever of the two programs the device starts in.
  options.appBaud = c.speed;
  options.startInBootloader = c.inBootloader;
  options.bootStartBaud = c.speed;
  options.wrongSpeedGarbage = c.garbage;
  UseDevice(options);
  OpenPort();

  std::int32_t baud = 0;
  // Starts at a value the probe does not leave, so the 0 expected for a bootloader must have been
  // written by it.
  std::int32_t appBaud = -1;
  const std::int32_t result = OnWorker([&](TComm& comm) {
    const std::int32_t r = comm.ProbeDevice();
    baud = comm.FBaudRate;
    appBaud = comm.FAppBaudRate;
    return r;
  });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(baud, static_cast<std::int32_t>(c.speed));
  // A bootloader with code 00 also returns 0, so it is the zero application speed that tells it
  // from an application.
  EXPECT_EQ(appBaud, c.inBootloader ? 0 : static_cast<std::int32_t>(c.speed));
  EXPECT_EQ(ProbesSent(), c.probes);
  EXPECT_EQ(ComTimeout, 5000u) << "put back after the probe";
  EXPECT_EQ(Count(PortCallKind::Purge), c.probes) << "a purge before every try";
  EXPECT_EQ(SleepsOf(50), c.probes);
}

// Each speed gets three tries: six come before 57600 and nine before 115200. Without garbage the
// application at 57600 therefore answers probe 7, and the bootloader at 115200 answers probe 12 +
// 9 + 1 = 22.
const FoundCase kFound[] = {
    // The garbage of six probes precedes the first CR at 57600: an unknown request, so
    // the second try there is the first answered.
    {"ApplicationAt57600", false, 57600, true, 0, 8},
    {"ApplicationAt57600WithoutGarbage", false, 57600, false, 0, 7},
    // The application scan hears its "*" at 115200; the bootloader scan takes it at its
    // first try there.
    {"BootloaderAt115200", true, 115200, true, 60, 12 + 9 + 1},
};
INSTANTIATE_TEST_SUITE_P(Devices, FoundTable, ::testing::ValuesIn(kFound), CaseName());

struct BootReplyCase {
  const char* name;
  std::string bootModel;
  bool bootErr;
  std::int32_t expected;
};
// Listed by name, not as bytes.
void PrintTo(const BootReplyCase& c, std::ostream* os) { *os << c.name; }

class BootReplyTable : public ProbeTest, public ::testing::WithParamInterface<BootReplyCase> {};

// The application scan has to run out first, so the speed it leaves must be replaced by the 19200
// of the bootloader scan's first try.
TEST_P(BootReplyTable, BootloaderModelCodeAfterTwelveApplicationTries) {
  sim::SimOptions options;
  options.startInBootloader = true;
  options.bootModel = GetParam().bootModel;
  options.bootErr = GetParam().bootErr;
  UseDevice(options);
  OpenPort();

  std::int32_t baud = 0;
  std::int32_t appBaud = -1;
  const std::int32_t result = OnWorker([&](TComm& comm) {
    comm.FAppBaudRate = 38400;  // left by an earlier probe
    const std::int32_t r = comm.ProbeDevice();
    baud = comm.FBaudRate;
    appBaud = comm.FAppBaudRate;
    return r;
  });
  EXPECT_EQ(result, GetParam().expected);
  EXPECT_EQ(baud, 19200);
  EXPECT_EQ(appBaud, 0);
  EXPECT_EQ(ProbesSent(), 13u) << "twelve application tries, then the first bootloader try";
}

// The codes fit ten times the first character's value plus the second's. 'A' counts as ten, so A5
// gives 105; ':' follows '9' and also counts as ten, so :0 gives 100; '/' precedes '0', so /9
// gives -10 + 9 = -1. That equals the result for no device, but 13 probes instead of 24 show that
// the reply was taken. An error reply gives 50, the same as a real code 50.
const BootReplyCase kBootReplies[] = {
    {"Code12", "12", false, 12},    {"BootErr", "", true, 50},    {"Code50", "50", false, 50},
    {"LetterA5", "A5", false, 105}, {"Colon0", ":0", false, 100}, {"Zero", "00", false, 0},
    {"SlashNine", "/9", false, -1},
};
INSTANTIATE_TEST_SUITE_P(Replies, BootReplyTable, ::testing::ValuesIn(kBootReplies), CaseName());

TEST_F(ProbeTest, SilentLineScansTwentyFourTimes) {
  sim::SimOptions options;
  options.silent = true;
  UseDevice(options);
  OpenPort();
  // Differs from the 5000 seen in the other tests, so a probe that put back a fixed value would
  // fail here.
  ComTimeout = 1234;
  const std::uint64_t start = port.Now();

  std::int32_t baud = 0;
  std::int32_t appBaud = -1;
  EXPECT_EQ(OnWorker([&](TComm& comm) {
              comm.FAppBaudRate = 38400;  // left by an earlier probe
              const std::int32_t r = comm.ProbeDevice();
              baud = comm.FBaudRate;
              appBaud = comm.FAppBaudRate;
              return r;
            }),
            -1);
  EXPECT_EQ(ProbesSent(), 24u);
  // The scan leaves the last speed it tried, so after a result of -1 FBaudRate does not mean that
  // a device was found there.
  EXPECT_EQ(baud, 115200);
  EXPECT_EQ(appBaud, 0);
  EXPECT_EQ(ComTimeout, 1234u);
  // A silent try costs a 50 ms pause and a 1000 ms read, so 24 tries take 25200 ms; the tolerance
  // allows one millisecond per try.
  EXPECT_NEAR(static_cast<double>(port.Now() - start), 24 * 1050.0, 24.0);
}

// Replies that only look like an answer: every try hears one, and none counts.
struct NoAnswerCase {
  const char* name;
  std::string reply;
};
// Listed by name, not as bytes.
void PrintTo(const NoAnswerCase& c, std::ostream* os) { *os << c.name; }

class NoAnswerTable : public ProbeTest, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NoAnswerTable, EveryTryFailsAndTheScanEndsWithNothing) {
  testsupport::ScriptedPeer line;
  // One reply is queued per try of the full scan, twelve for each half.
  for (int probe = 0; probe < 24; ++probe) line.OnRequest("\r").Reply(GetParam().reply);
  port.AttachPeer(&line);
  OpenPort();

  EXPECT_EQ(OnWorker([](TComm& comm) { return comm.ProbeDevice(); }), -1);
  EXPECT_EQ(ProbesSent(), 24u);
  EXPECT_TRUE(line.Problems().empty());
}

// Both BOOT replies are nine bytes long and differ from an accepted one just in ending with LF
// instead of CR, so the terminator must be checked before the code is used.
const NoAnswerCase kNoAnswers[] = {
    {"OThenNotK", "OX\r"},
    {"OkWithoutCr", "OK\n"},
    {"BootNinthByteNotCr", "*BOOTE60\n"},
    {"BootErrNinthByteNotCr", "*BOOTERR\n"},
};
INSTANTIATE_TEST_SUITE_P(Replies, NoAnswerTable, ::testing::ValuesIn(kNoAnswers), CaseName());

// A silent line whose operator presses Cancel when the third probe goes out.
class CancelOnThirdProbe : public testsupport::FakePeer {
 public:
  void Receive(std::uint64_t, std::span<const std::uint8_t> bytes, std::uint32_t) override {
    // The count goes up only for a lone CR, because the earlier conditions short-circuit. The flag
    // is set while the third write is being delivered, before its read begins.
    if (bytes.size() == 1 && bytes[0] == '\r' && ++probes_ == 3) AbortRequested = true;
  }
  void Break(std::uint64_t, bool) override {}
  // With no send time the line stays silent, so the scan can end early only through the cancel.
  std::optional<std::uint64_t> NextSendTime(std::uint64_t) override { return std::nullopt; }
  void TakeSent(std::uint64_t, std::vector<testsupport::SentByte>&, std::uint32_t) override {}

 private:
  int probes_ = 0;
};

TEST_F(ProbeTest, CancelDuringTheScanEndsAtTheNextWrite) {
  CancelOnThirdProbe line;
  port.AttachPeer(&line);
  OpenPort();

  EXPECT_EQ(OnWorker([](TComm& comm) { return comm.ProbeDevice(); }), -1);
  EXPECT_EQ(ProbesSent(), 3u) << "the cancelled read is no reply, and the next write fails";
  EXPECT_EQ(ComTimeout, 5000u);
}

// The expected result is a speed index, 3 for 115200 and 0 for 19200, or -1 when nothing answers.
struct SpeedSearchCase {
  const char* name;
  bool ignoreSpeedChange;
  bool silent;
  std::int32_t expected;
  std::size_t probes;
  std::int32_t bootBaud;
  std::uint64_t ms;  // on the virtual clock, from the start of the search
};
// Listed by name, not as bytes.
void PrintTo(const SpeedSearchCase& c, std::ostream* os) { *os << c.name; }

class SpeedSearchTable : public ProbeTest, public ::testing::WithParamInterface<SpeedSearchCase> {};

TEST_P(SpeedSearchTable, FindsTheBootloaderAfterTheSpeedCommand) {
  const SpeedSearchCase& c = GetParam();
  sim::SimOptions options;
  options.startInBootloader = true;
  options.ignoreSpeedChange = c.ignoreSpeedChange;
  options.silent = c.silent;
  UseDevice(options);
  OpenPort();
  ComTimeout = 4321;

  std::int32_t bootBaud = 0;
  std::uint64_t start = 0;
  EXPECT_EQ(OnWorker([&](TComm& comm) {
              // Gives the worker the speed ProbeDevice would have stored, since no probe runs
              // here.
              comm.FBaudRate = 19200;
              comm.BootSetSpeed(3);
              // Drops the speed command's own traffic, so the counts, the clock and the order
              // checks below cover the search alone.
              port.ClearCalls();
              start = port.Now();
              const std::int32_t r = comm.FindBootloaderSpeed(3);
              bootBaud = comm.FBootBaudRate;
              return r;
            }),
            c.expected);
  EXPECT_EQ(ProbesSent(), c.probes);
  EXPECT_EQ(bootBaud, c.bootBaud);
  EXPECT_EQ(ComTimeout, 4321u);
  // Each pass: 200 ms, purge, 100 ms, the CR, and a read of at most 100 ms, which a
  // silent port stretches to its own read timeout of 1000 ms.
  EXPECT_EQ(port.Now() - start, c.ms);
  const std::vector<testsupport::PortCall>& calls = port.Calls();
  // Starts at 3 because the checks look back three calls, and a smaller unsigned index would wrap.
  for (std::size_t i = 3; i < calls.size(); ++i) {
    if (calls[i].kind != PortCallKind::Write) continue;
    EXPECT_EQ(calls[i - 3].kind, PortCallKind::Sleep);
    EXPECT_EQ(calls[i - 3].asked, 200u);
    EXPECT_EQ(calls[i - 2].kind, PortCallKind::Purge);
    EXPECT_EQ(calls[i - 1].kind, PortCallKind::Sleep);
    EXPECT_EQ(calls[i - 1].asked, 100u);
  }
}

// An answered pass takes 200 + 100 = 300 ms and a silent one 1300 ms. A device that ignored the
// command misses the first pass at 115200 and answers the second at 19200, 1600 ms in all; a
// silent line uses up all seven passes, 9100 ms.
const SpeedSearchCase kSpeedSearches[] = {
    {"AtTheNewSpeed", false, false, 3, 1, 115200, 300},
    {"StillAtTheOldSpeed", true, false, 0, 2, 19200, 1300 + 300},
    {"Nowhere", false, true, -1, 7, 460800, 7 * 1300},
};
INSTANTIATE_TEST_SUITE_P(Searches, SpeedSearchTable, ::testing::ValuesIn(kSpeedSearches),
                         CaseName());

// The search returns the index it was given, 9, although the bootloader answered at 19200, so a
// result other than -1 is not necessarily a valid speed index. FBootBaudRate holds the speed that
// worked.
TEST_F(ProbeTest, PreferredIndexOutOfRangeTriesTheProbeSpeedFirst) {
  sim::SimOptions options;
  options.startInBootloader = true;
  UseDevice(options);
  OpenPort();
  std::int32_t bootBaud = 0;
  EXPECT_EQ(OnWorker([&](TComm& comm) {
              comm.FBaudRate = 19200;
              const std::int32_t r = comm.FindBootloaderSpeed(9);
              bootBaud = comm.FBootBaudRate;
              return r;
            }),
            9);
  EXPECT_EQ(bootBaud, 19200);
}

}  // namespace
