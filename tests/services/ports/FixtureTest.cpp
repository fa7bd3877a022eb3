#include "services/ports/Fixture.h"

#include <algorithm>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "sim/device/SimFixture.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

constexpr std::uint64_t Us = testsupport::MicrosPerMilli;

// A fixture on the line: a unit that is there between `onMs` and `offMs` (virtual time).
class Bench final : public testsupport::FakePeer {
 public:
  Bench(sim::SimOptions unit, std::uint64_t onMs, std::uint64_t offMs)
      : unit_(std::move(unit)), on_(onMs * Us), off_(offMs * Us) {}

  // The same unit is lifted off between `fromMs` and `toMs` and put back.
  void Lift(std::uint64_t fromMs, std::uint64_t toMs) {
    liftedFrom_ = fromMs * Us;
    liftedTo_ = toMs * Us;
  }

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
  bool There(std::uint64_t now) const {
    return now >= on_ && now < off_ && (now < liftedFrom_ || now >= liftedTo_);
  }

  sim::SimDevice unit_;
  std::uint64_t on_, off_;
  std::uint64_t liftedFrom_ = 0, liftedTo_ = 0;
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
  fixture.WaitUntilTakenAway(0, "");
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

// A wait whose unit is no longer wanted ends at the next round, or at the next try to open a
// port that is not there yet, and a wait left before it starts neither opens the port nor
// probes the unit already on the fixture.
TEST_F(FixtureTest, AWaitLeftEndsWithoutTheUnit) {
  struct Case {
    const char* what;
    std::uint64_t unitOnMs;
    std::uint64_t leaveAtMs;
    bool portShut;
  };
  const Case cases[] = {
      {"an empty fixture", Never, 2'500, false},
      {"a port that is not there yet", 0, 2'500, true},
      {"left before it starts, a unit on", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FakePort fresh;
    os::InstallPlatform(&fresh);
    Bench bench({}, c.unitOnMs, Never);
    fresh.AttachPeer(&bench);
    if (c.portShut) {
      fresh.faults.openFrom = Never;
      fresh.faults.openFailure = {"no such port", false};
    }
    Fixture watched("COM1", [](const std::string&) {});
    EXPECT_FALSE(watched.WaitForUnit([&] { return fresh.Now() >= c.leaveAtMs; }));
    EXPECT_GE(fresh.Now(), c.leaveAtMs);
    EXPECT_LE(fresh.Now(), c.leaveAtMs + 1'000) << "asked before every round";
    EXPECT_FALSE(fresh.IsOpen());
    if (c.leaveAtMs == 0) {
      EXPECT_TRUE(fresh.Calls().empty()) << "the unit on the fixture heard nothing";
    }
    os::InstallPlatform(&port);
  }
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
  watched.WaitUntilTakenAway(19200, "");
  EXPECT_GE(port.Now(), off + 200);
  EXPECT_LE(port.Now(), off + 2 * 200 + 100);
  EXPECT_EQ(watched.Device(), "/dev/ttyUSB1");
  EXPECT_FALSE(port.IsOpen());
}

// Two probes unanswered in a row on an open port are a unit taken away, whatever it said.
TEST_F(FixtureTest, TakenAwayAfterTwoSilentProbes) {
  for (const char* version : {"", "KAV60 V1.00"}) {
    SCOPED_TRACE(version);
    testsupport::FakePort fresh;
    os::InstallPlatform(&fresh);
    const std::uint64_t off = 10'000;
    Bench bench({}, 0, off);
    fresh.AttachPeer(&bench);
    Fixture watched("COM1", [](const std::string&) {});
    watched.WaitUntilTakenAway(19200, version);
    EXPECT_GE(fresh.Now(), off + 200);
    EXPECT_LE(fresh.Now(), off + 2 * 200 + 100);
    EXPECT_FALSE(fresh.IsOpen());
    os::InstallPlatform(&port);
  }
}

// A unit left on the fixture is watched for as long as it stays: its own replies, or a
// single one lost, are no other unit.
TEST_F(FixtureTest, AUnitLeftOnIsWatchedUntilItGoes) {
  struct Case {
    const char* what;
    std::string version;
    std::uint64_t liftedFrom, liftedTo;
  };
  const Case cases[] = {
      {"its version not known", "", 0, 0},
      {"saying the version it was updated to", "KAV60 V1.00", 0, 0},
      {"one probe's reply lost", "KAV60 V1.00", 20'000, 20'150},
      {"one probe's reply lost, version not known", "", 20'000, 20'150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::FakePort fresh;
    os::InstallPlatform(&fresh);
    const std::uint64_t off = 60'000;
    Bench bench({}, 0, off);
    bench.Lift(c.liftedFrom, c.liftedTo);
    fresh.AttachPeer(&bench);
    Fixture watched("COM1", [](const std::string&) {});
    watched.WaitUntilTakenAway(19200, c.version);
    EXPECT_GE(fresh.Now(), off);
    EXPECT_LE(fresh.Now(), off + 1000);
    os::InstallPlatform(&port);
  }
}

// Units put on one after another, each a fresh one; its removal and the absence before the
// next are the operator's. One whose arrival is missed would stay on for ever: after
// `PatienceMs` the operator takes away whatever unit is on and puts on no more.
class Swaps final : public testsupport::FakePeer {
 public:
  static constexpr std::uint64_t PatienceMs = 120'000;

  Swaps(sim::SimOptions unit, sim::FixtureOptions options) : fixture_(std::move(unit), options, 0) {
    fixture_.SetRemovalHandler([this](std::uint32_t number, const sim::SimDevice& device) {
      writes_.resize(std::max<std::size_t>(writes_.size(), number));
      writes_[number - 1] = device.Counters().erases;
    });
  }

  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override {
    if (!LoseTemper(now)) fixture_.Receive(now, bytes, hostBaud);
  }
  void Break(std::uint64_t now, bool on) override {
    if (!LoseTemper(now)) fixture_.Break(now, on);
  }
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override {
    if (LoseTemper(now)) return std::nullopt;
    return fixture_.NextSendTime(now);
  }
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t hostBaud) override {
    if (!LoseTemper(now)) fixture_.TakeSent(now, out, hostBaud);
  }

  bool LostTemper() const { return lostTemper_; }
  // How often each unit taken away so far was erased, by its number.
  const std::vector<std::uint32_t>& Writes() const { return writes_; }

 private:
  // True once the operator has given up, taking the unit away and leaving the bench.
  bool LoseTemper(std::uint64_t now) {
    if (!lostTemper_ && now >= PatienceMs * Us) {
      lostTemper_ = true;
      fixture_.RemoveNow(now, "the operator gave up");
    }
    return lostTemper_;
  }

  sim::SimFixture fixture_;
  std::vector<std::uint32_t> writes_;
  bool lostTemper_ = false;
};

struct SwapCase {
  std::uint32_t removeAfterMs;
  std::uint32_t absentMs;
  // Every unit says the same version before and after its update: only its absence tells.
  bool sameVersion = false;
  // Every unit starts in its bootloader.
  bool blank = false;
};
void PrintTo(const SwapCase& c, std::ostream* os) {
  *os << "removed " << c.removeAfterMs << " ms after, absent " << c.absentMs << " ms"
      << (c.sameVersion ? ", same version" : "") << (c.blank ? ", blank units" : "");
}

class FixtureSwaps : public FixtureTest, public ::testing::WithParamInterface<SwapCase> {
 protected:
  // The bench's loop: wait for a unit, update it, wait until it has been taken away.
  void Session(Swaps& bench, std::uint32_t units) {
    for (std::uint32_t n = 0; n < units && !bench.LostTemper(); ++n) {
      ASSERT_TRUE(fixture.WaitForUnit());
      const int clicks = form.nextClicks;
      StartUpdate(fixture.Device());
      ASSERT_TRUE(
          mainThread.RunUntil([&] { return form.nextClicks > clicks && CommThread->Finished(); },
                              std::chrono::seconds(60)));
      const TRunResult& result = form.results.back();
      EXPECT_EQ(result.outcome, UpdateOutcome::Success) << "unit " << n + 1;
      fixture.WaitUntilTakenAway(result.firstAppBaudRate, result.versionAfter);
    }
  }
};

TEST_P(FixtureSwaps, EveryUnitPutOnIsUpdatedOnce) {
  const SwapCase c = GetParam();
  sim::SimOptions unit;
  if (c.sameVersion) unit.newVersionLine = unit.versionLine;
  unit.startInBootloader = c.blank;
  sim::FixtureOptions options;
  options.units = 3;
  options.removeAfterMs = c.removeAfterMs;
  options.absentMs = c.absentMs;
  Swaps bench(unit, options);
  port.AttachPeer(&bench);
  LoadImage(NormalImage("60", 4096));
  Session(bench, options.units);
  EXPECT_FALSE(bench.LostTemper()) << "a unit put on was never seen to be new";
  EXPECT_EQ(bench.Writes(), (std::vector<std::uint32_t>{1, 1, 1}));
}

std::vector<SwapCase> SwapTimes() {
  std::vector<SwapCase> cases;
  // From 800 ms after its restart: a unit taken away before its application has answered
  // the read-back, whose every try waits the port's read timeout, lends it to the next one.
  for (const std::uint32_t removal : {800, 1000, 1500, 2500, 5000}) {
    for (const std::uint32_t absence : {0, 300, 500, 800, 1500, 2500, 5000}) {
      cases.push_back({removal, absence});
    }
  }
  // Two unanswered probes in a row are enough: the absence holds no third.
  cases.push_back({2500, 400, true});
  cases.push_back({5000, 1000, true});
  cases.push_back({800, 2500, true});
  cases.push_back({800, 0, false, true});
  cases.push_back({2500, 300, false, true});
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Times, FixtureSwaps, ::testing::ValuesIn(SwapTimes()),
                         [](const ::testing::TestParamInfo<SwapCase>& entry) {
                           const SwapCase& c = entry.param;
                           return "Removed" + std::to_string(c.removeAfterMs) + "Absent" +
                                  std::to_string(c.absentMs) +
                                  (c.sameVersion ? "SameVersion" : "") + (c.blank ? "Blank" : "");
                         });

}  // namespace
