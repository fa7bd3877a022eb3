#include "services/ports/Fixture.h"

#include "core/serial/ComPort.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

constexpr std::uint64_t Us = testsupport::MicrosPerMilli;

// A fixture on the line: a unit that is there between `onMs` and `offMs` (virtual time).
class Bench final : public testsupport::FakePeer {
 public:
  Bench(sim::SimOptions unit, std::uint64_t onMs, std::uint64_t offMs)
      : unit_(std::move(unit)), on_(onMs * Us), off_(offMs * Us) {}

  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override {
    if (There(now)) unit_.Receive(now, bytes, hostBaud);
  }
  void Break(std::uint64_t now, bool on) override {
    if (There(now)) unit_.Break(now, on);
  }
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override {
    return There(now) ? unit_.NextSendTime(now) : std::nullopt;
  }
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t hostBaud) override {
    if (There(now)) unit_.TakeSent(now, out, hostBaud);
  }

 private:
  bool There(std::uint64_t now) const { return now >= on_ && now < off_; }

  sim::SimDevice unit_;
  std::uint64_t on_, off_;
};

constexpr std::uint64_t Never = 1'000'000'000;

class FixtureTest : public SimulatedLineTest {
 protected:
  Fixture fixture{"COM1", [this](const std::string& problem) { problems.push_back(problem); }};
  std::vector<std::string> problems;
};

// However the probes fall, a unit put on an empty fixture is found within three seconds.
class FixtureArrival : public FixtureTest, public ::testing::WithParamInterface<std::uint64_t> {};

TEST_P(FixtureArrival, UnitFoundWithinThreeSeconds) {
  const std::uint64_t onMs = GetParam();
  Bench bench({}, onMs, Never);
  port.AttachPeer(&bench);
  fixture.WaitForUnit();
  EXPECT_GE(port.Now(), onMs);
  EXPECT_LE(port.Now(), onMs + 3000);
  EXPECT_FALSE(port.IsOpen()) << "the run opens the port itself";
  EXPECT_TRUE(problems.empty()) << "an empty fixture is no error";
}

INSTANTIATE_TEST_SUITE_P(PutOnAt, FixtureArrival,
                         ::testing::Values(0, 700, 1900, 5000, 12345, 30000));

TEST_F(FixtureTest, UnitOfAnotherSpeedIsFoundAndWatchedThere) {
  sim::SimOptions unit;
  unit.appBaud = 57600;
  Bench bench(unit, 0, 6'000);
  port.AttachPeer(&bench);
  fixture.WaitForUnit();
  EXPECT_LT(port.Now(), 5'000u);
  port.ClearCalls();
  fixture.WaitUntilTakenAway(0);
  for (const testsupport::PortCall& call : port.Calls()) {
    if (call.kind == testsupport::PortCallKind::SetState && call.state.BaudRate != 19200) {
      EXPECT_EQ(call.state.BaudRate, 57600u);
    }
  }
  EXPECT_GE(port.Now(), 6'000u);
}

TEST_F(FixtureTest, APortThatIsNoSerialPortEndsTheWaitAtOnce) {
  port.faults.open = true;
  port.faults.openFailure = {"not a serial port", true};
  EXPECT_FALSE(fixture.WaitForUnit());
  EXPECT_EQ(port.Now(), 0u);
  EXPECT_TRUE(problems.empty()) << "the run that follows tells why";
}

// What may pass is waited out, told once per kind of trouble; once the port has opened,
// nothing that keeps it shut ends the wait.
TEST_F(FixtureTest, APortThatMayComeBackIsWaitedFor) {
  struct Case {
    const char* what;
    bool openedBefore;
    os::OpenFailure failure;
    const char* told;
  };
  const Case cases[] = {
      {"adapter not plugged in yet",
       false,
       {"no such port", false},
       "COMポートが開けません (no such port)"},
      {"held by another program",
       false,
       {"in use by PID 7 (minicom)", false},
       "COMポートが開けません (in use by PID 7 (minicom))"},
      {"node on its way after opening once",
       true,
       {"not a serial port", true},
       "COMポートが開けません (not a serial port)"},
      {"no reason known", false, {}, "COMポートが開けません"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FakePort fresh;
    os::InstallPlatform(&fresh);
    Bench bench({}, 0, Never);
    fresh.AttachPeer(&bench);
    problems.clear();
    Fixture watched("COM1", [this](const std::string& problem) { problems.push_back(problem); });
    if (c.openedBefore) {
      ASSERT_TRUE(watched.WaitForUnit());
    }
    const std::uint64_t gone = fresh.Now();
    fresh.faults.openFrom = gone + 5'000;
    fresh.faults.openFailure = c.failure;
    EXPECT_TRUE(watched.WaitForUnit());
    EXPECT_GE(fresh.Now(), gone + 5'000);
    EXPECT_LE(fresh.Now(), gone + 5'000 + 3'000) << "tried again every second";
    EXPECT_EQ(problems, std::vector<std::string>{c.told});
    os::InstallPlatform(&port);
  }
}

// An adapter named by its serial number is looked up at each try: pulled out, it is waited
// for, and the watch carries on under the device name it comes back as.
TEST_F(FixtureTest, AnAdapterIsWaitedForAndFoundUnderItsNewName) {
  const auto adapter = [](const std::string& device) {
    host::SerialPortInfo info;
    info.device = device;
    info.serialNumber = "FT0002";
    return info;
  };
  const std::uint64_t back = 7'000;
  Fixture watched(
      "serial=FT0002", [this](const std::string& problem) { problems.push_back(problem); },
      [&] {
        if (port.Now() < back) return std::vector<host::SerialPortInfo>{};
        return std::vector<host::SerialPortInfo>{adapter("/dev/ttyUSB3")};
      });
  port.SetPath("\\\\.\\/dev/ttyUSB3");
  Bench bench({}, 0, Never);
  port.AttachPeer(&bench);
  EXPECT_TRUE(watched.WaitForUnit());
  EXPECT_GE(port.Now(), back);
  EXPECT_LE(port.Now(), back + 1'000 + 3'000) << "looked for every second";
  EXPECT_EQ(watched.Device(), "/dev/ttyUSB3");
  EXPECT_EQ(problems, std::vector<std::string>{"COMポートが開けません (no USB serial adapter with "
                                               "serial number FT0002 is plugged in)"});
}

// A unit just updated is never updated twice: pulling its adapter out and back in does not
// count as taking the unit away.
TEST_F(FixtureTest, AnAdapterPulledOutAndBackIsNoUnitTakenAway) {
  const std::uint64_t pulled = 3'000, back = 8'000, off = 20'000;
  Fixture watched(
      "serial=FT0002", [this](const std::string& problem) { problems.push_back(problem); },
      [&] {
        if (port.Now() >= pulled && port.Now() < back) return std::vector<host::SerialPortInfo>{};
        if (port.Now() >= back) port.faults.goneFrom.reset();
        host::SerialPortInfo adapter;
        adapter.device = "/dev/ttyUSB1";
        adapter.serialNumber = "FT0002";
        return std::vector<host::SerialPortInfo>{adapter};
      });
  Bench bench({}, 0, off);
  port.AttachPeer(&bench);
  port.faults.goneFrom = pulled;
  watched.WaitUntilTakenAway(19200);
  EXPECT_GE(port.Now(), off + 1800);
  EXPECT_LE(port.Now(), off + 3000);
  EXPECT_EQ(watched.Device(), "/dev/ttyUSB1");
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(FixtureTest, TakenAwayAfterTwoSilentSeconds) {
  Bench bench({}, 0, 10'000);
  port.AttachPeer(&bench);
  fixture.WaitUntilTakenAway(19200);
  EXPECT_GE(port.Now(), 10'000u + 1800);
  EXPECT_LE(port.Now(), 10'000u + 3000);
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
