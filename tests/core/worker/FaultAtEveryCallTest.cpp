// A fault at every step of a whole unit. A good unit's platform calls are counted; then the
// unit runs again once for each of them with that call failing as a real port's fails (an
// error result), and once with the adapter pulled out at that call. Every run has to end
// soon in virtual time, with the port closed, the worker finished and Next pressed once,
// and with the failure text of the stage that the good run's status lines place the call
// in, unless it is a failure that the system lets pass or asks again for: then the unit
// has to be updated all the same.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlatformDoubles.h"
#include "tests/support/SimulatedLine.h"

namespace {

using testsupport::PortCallKind;
using Fault = NthCallFails::Fault;

const char* const Opening = "COMポートを開いています";
const char* const Detecting = "KAV60を検出中です...";
const char* const ToBootloader = "ブートローダに接続しています...";
const char* const Writing = "KAV60にファームウェアを書き込み中です...";
const char* const Restarting = "KAVを再起動します...";
const char* const Restarted = "再起動中...";
const char* const CheckingVersion = "KAVのバージョンを確認中...";
const char* const Closing = "COMポートを閉じています";

const char* const NotOpened = "COMポートが開けません";
const char* const NotDetected = "KAVの検出に失敗しました";
const char* const OtherModel = "ファームウェアとKAVの種類が異なります";
const char* const NoBootloader = "ブートローダに接続できません";
const char* const NotWritten = "ファームウェアの書き込みに失敗しました";
const char* const NotRestarted = "KAVの再起動に失敗しました";

const char* const Disconnected = "the serial adapter was disconnected";
const char* const NewVersion = "KAV60 V2.00";

// Far more than the slowest single failure takes (ten unanswered restart commands).
constexpr std::uint64_t VirtualLimitMs = 10 * 60 * 1000;
// A gone adapter ends the run within a second.
constexpr std::uint64_t GoneEndsWithinMs = 1000;

// A stage of a good run as its status line announces it, and the text that a failure in it
// leaves; nullptr where nothing is left to fail.
struct Stage {
  const char* status;
  const char* failure;
};

struct UnitCase {
  const char* name;
  int model;
  ImageFileLayout image;
  std::vector<Stage> stages;
};
// Listed by name, not as bytes.
void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }

// Identification shows "ブートローダに接続しています..." before it sends the update-mode
// request; a high-speed unit shows it again for its speed switch.
const std::vector<Stage> kNormalStages = {{Opening, NotOpened},
                                          {Detecting, NotDetected},
                                          {ToBootloader, NotDetected},
                                          {Writing, NotWritten},
                                          {Restarting, NotRestarted},
                                          {Restarted, NotRestarted},
                                          {CheckingVersion, NotRestarted},
                                          {Closing, nullptr}};

// A small normal image ending at the top of the flash (four blocks), also for a model 60
// refined by its revision, which is waited for after the restart; and a high-speed image
// whose last block is partly past its end (five blocks).
const UnitCase kUnits[] = {
    {"NormalUnit", 60, NormalImage("60", 1024), kNormalStages},
    {"Model64Unit", 64, NormalImage("64", 1024), kNormalStages},
    {"HighSpeedUnit",
     60,
     [] {
       ImageFileLayout layout;
       layout.form = "60FIm";
       layout.baseHigh = 0x02;
       layout.length = 1100;
       return layout;
     }(),
     {{Opening, NotOpened},
      {Detecting, NotDetected},
      {ToBootloader, NotDetected},
      {ToBootloader, NoBootloader},
      {Writing, NotWritten},
      {Restarting, NotRestarted},
      {Restarted, NotRestarted},
      {CheckingVersion, NotRestarted},
      {Closing, nullptr}}},
};

// Ends a run that outlasts the virtual-time limit, or that a test stops: from then on every
// transfer fails and the run is asked to stop.
class TimeBound final : public ForwardingPlatform {
 public:
  TimeBound(os::SerialPlatform& inner, const testsupport::FakePort& clock)
      : ForwardingPlatform(inner), clock_(clock) {}

  bool Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    bytesRead = 0;
    return !Over() && ForwardingPlatform::Read(port, buffer, count, bytesRead);
  }
  bool Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    bytesWritten = 0;
    return !Over() && ForwardingPlatform::Write(port, buffer, count, bytesWritten);
  }
  void Sleep(std::uint32_t milliseconds) override {
    if (!Over()) ForwardingPlatform::Sleep(milliseconds);
  }
  void Stop() {
    stopped_ = true;
    AbortRequested = true;
  }
  bool Overran() const { return overran_; }

 private:
  bool Over() {
    if (clock_.Now() > VirtualLimitMs || stopped_) {
      overran_ = true;
      AbortRequested = true;
    }
    return overran_;
  }

  const testsupport::FakePort& clock_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> overran_{false};
};

// One unit on a line of its own: a fresh device behind a fresh fake port, the fault between
// them, and a window that notes how many calls came before each status line.
struct Unit {
  Unit(int model, std::uint32_t n, Fault fault)
      : device(sim::SimOptions::ForModel(model)), faulty(port, n, fault) {
    port.AttachPeer(&device);
    form.onStatus = [this](const std::string& text) {
      statuses.push_back({text, faulty.Counted()});
    };
  }
  struct Status {
    std::string text;
    std::uint32_t callsBefore;
  };
  testsupport::FakePort port;
  sim::SimDevice device;
  NthCallFails faulty;
  TimeBound bounded{faulty, port};
  RecordingForm form;
  std::vector<Status> statuses;
};

// One call of the good run: its kind, the stage it fell in and, for a write or a read, the
// request it sends or waits for the answer of.
struct GoodCall {
  PortCallKind kind;
  std::size_t stage;
  std::string request;
};

const char* KindName(PortCallKind kind) {
  constexpr const char* Names[] = {"open",         "close",        "get state", "set state",
                                   "get timeouts", "set timeouts", "break on",  "break off",
                                   "purge",        "read",         "write",     "sleep"};
  return Names[static_cast<int>(kind)];
}

bool IsTransfer(PortCallKind kind) {
  return kind == PortCallKind::Read || kind == PortCallKind::Write;
}

// Whether a request whose answer does not come is asked again, and answered: a probe (three
// tries a speed, seven passes of the speed search), the bootloader's erase, write-buffer and
// restart (ten tries) and the version read-back after the restart (thirty tries).
// Identification asks for the version line and the revision once, write-flash is sent once,
// and a set-speed command that was heard has moved the bootloader away from the speed at
// which it would be asked again.
bool AskedAgain(const std::string& request, const char* stageStatus) {
  if (request == "\r") return true;
  if (request.size() >= 3 && request[0] == '\x03') {
    const std::string command = request.substr(1, 2);
    return command != "WF" && command != "SC";
  }
  return request == "VERSION\r" && std::string(stageStatus) == CheckingVersion;
}

// What a run with `n` failing has to end in: the failure text, or nullptr for an updated
// unit; `eitherWay` when both are right.
struct Expected {
  const char* failure = nullptr;
  bool eitherWay = false;
};

class FaultAtEveryCall : public SimulatedLineTest, public ::testing::WithParamInterface<UnitCase> {
 protected:
  void Run(Unit& unit) {
    os::InstallPlatform(&unit.bounded);
    Form_Main = &unit.form;
    DeviceVersion.clear();
    StartUpdate("COM1");
    const auto ended = [&] { return unit.form.nextClicks > 0 && CommThread->Finished(); };
    if (!mainThread.RunUntil(ended, std::chrono::seconds(10))) {
      ADD_FAILURE() << "the run did not end within 10 s of real time";
      unit.bounded.Stop();
      if (!mainThread.RunUntil(ended, std::chrono::seconds(10))) {
        // A worker that no failing call stops would hold the program's end for ever.
        std::fputs("the worker does not stop\n", stderr);
        std::abort();
      }
    }
    CommThread.reset();
    os::InstallPlatform(&port);
    Form_Main = &form;
  }

  // The good run's calls, each with its stage.
  std::vector<GoodCall> GoodRun(int model, const std::vector<Stage>& stages) {
    Unit unit(model, 0, Fault::Error);
    Run(unit);
    EXPECT_FALSE(UpdateFailed) << ErrorText;
    EXPECT_EQ(DeviceVersion, NewVersion);
    std::vector<std::string> shown;
    for (const Unit::Status& status : unit.statuses) shown.push_back(status.text);
    std::vector<std::string> expected;
    for (const Stage& stage : stages) expected.push_back(stage.status);
    EXPECT_EQ(shown, expected) << "the stage table no longer matches the good run";

    std::vector<const testsupport::PortCall*> made;
    for (const testsupport::PortCall& call : unit.port.Calls()) {
      if (call.kind != PortCallKind::Sleep) made.push_back(&call);
    }
    EXPECT_EQ(made.size(), unit.faulty.Counted()) << "every counted call reached the port";
    std::vector<GoodCall> calls;
    std::string request;
    for (std::size_t i = 0; i < made.size(); ++i) {
      // A request is a run of writes.
      if (made[i]->kind == PortCallKind::Write &&
          (i == 0 || made[i - 1]->kind != PortCallKind::Write)) {
        request.clear();
        for (std::size_t j = i; j < made.size() && made[j]->kind == PortCallKind::Write; ++j) {
          request.append(made[j]->bytes.begin(), made[j]->bytes.end());
        }
      }
      std::size_t stage = 0;
      while (stage + 1 < unit.statuses.size() && unit.statuses[stage + 1].callsBefore <= i) {
        ++stage;
      }
      calls.push_back({made[i]->kind, stage, IsTransfer(made[i]->kind) ? request : ""});
    }
    return calls;
  }

  // The text that a failure of `call` leaves.
  static const char* FailureOf(const GoodCall& call, const UnitCase& unit) {
    const char* failure = unit.stages[call.stage].failure;
    // A refined model whose revision goes unread stays 60, which is not the image's model.
    const bool refined = unit.model == 64 || unit.model == 69;
    if (failure == NotDetected && refined && call.request == "REVISION\r") return OtherModel;
    return failure;
  }

  static Expected ExpectedFor(const std::vector<GoodCall>& calls, std::size_t n, Fault fault,
                              const UnitCase& unit) {
    const GoodCall& call = calls[n - 1];
    if (fault == Fault::Gone) {
      // The open notices a gone device; after it, the next transfer does.
      if (call.stage == 0) return {NotOpened};
      for (std::size_t i = n - 1; i < calls.size(); ++i) {
        if (IsTransfer(calls[i].kind)) return {FailureOf(calls[i], unit)};
      }
      return {};
    }
    switch (call.kind) {
      case PortCallKind::Open:
        return {NotOpened};
      case PortCallKind::Write:
        // A write that fails ends its operation at once, without another try.
        return {FailureOf(call, unit)};
      case PortCallKind::Read:
        if (AskedAgain(call.request, unit.stages[call.stage].status)) return {};
        return {FailureOf(call, unit)};
      case PortCallKind::GetState:
      case PortCallKind::SetState:
        if (call.stage == 0) return {NotOpened};
        // A failed speed change leaves the old speed: whether the device is heard there
        // depends on where it listens.
        return {FailureOf(call, unit), true};
      case PortCallKind::GetTimeouts:
      case PortCallKind::SetTimeouts:
        return {NotOpened};
      case PortCallKind::ClearBreak:
        // The line is held in its break, where the device hears nothing.
        return {unit.stages[call.stage + 1].failure};
      default:
        // The results of break, purge and close are never looked at.
        return {};
    }
  }

  void Check(const Unit& unit, const GoodCall& call, const Expected& expected, Fault fault) {
    EXPECT_FALSE(unit.bounded.Overran()) << "ran past " << VirtualLimitMs << " ms of virtual time";
    EXPECT_EQ(unit.form.nextClicks, 1);
    EXPECT_FALSE(unit.port.IsOpen()) << "the port was left open";
    ASSERT_EQ(unit.form.results.size(), 1u);
    const TRunResult& result = unit.form.results.front();
    const bool openFailed = expected.failure == NotOpened;
    const std::size_t closes = static_cast<std::size_t>(std::count_if(
        unit.port.Calls().begin(), unit.port.Calls().end(),
        [](const testsupport::PortCall& c) { return c.kind == PortCallKind::Close; }));
    EXPECT_EQ(closes, fault == Fault::Error && call.kind == PortCallKind::Open ? 0u : 1u);

    const bool updated = !UpdateFailed;
    if (expected.failure == nullptr || (expected.eitherWay && updated)) {
      EXPECT_FALSE(UpdateFailed) << ErrorText;
      EXPECT_EQ(result.outcome, UpdateOutcome::Success);
      EXPECT_EQ(DeviceVersion, NewVersion);
      EXPECT_TRUE(unit.device.FlashMatches(dir.File("image.kav"), nullptr));
      EXPECT_EQ(unit.device.Mode(), sim::SimMode::Application);
      EXPECT_EQ(unit.form.statuses.back(), Closing);
      return;
    }
    EXPECT_TRUE(UpdateFailed);
    EXPECT_EQ(ErrorText, expected.failure);
    EXPECT_EQ(result.errorText, expected.failure);
    EXPECT_EQ(result.portNotOpened, openFailed);
    if (openFailed) {
      EXPECT_EQ(unit.form.statuses, std::vector<std::string>{Opening});
    } else {
      EXPECT_EQ(unit.form.statuses.back(), Closing);
    }
    if (fault != Fault::Gone) return;
    EXPECT_EQ(result.problem, Disconnected);
    for (const std::uint32_t missed : result.lineTrouble.missedAcks) EXPECT_EQ(missed, 0u);
    for (const std::uint32_t resent : result.lineTrouble.resends) EXPECT_EQ(resent, 0u);
    const auto closed =
        std::find_if(unit.port.Calls().rbegin(), unit.port.Calls().rend(),
                     [](const testsupport::PortCall& c) { return c.kind == PortCallKind::Close; });
    ASSERT_TRUE(closed != unit.port.Calls().rend() && unit.faulty.FailedAt());
    EXPECT_LE(closed->at - *unit.faulty.FailedAt(), GoneEndsWithinMs)
        << "ms from the adapter pulled out to the port closed";
  }
};

TEST_P(FaultAtEveryCall, EndsWithTheTextOfItsStageAndThePortClosed) {
  const UnitCase& c = GetParam();
  LoadImage(c.image);
  const std::vector<GoodCall> calls = GoodRun(c.model, c.stages);
  ASSERT_FALSE(HasFailure());

  // A fault that breaks many runs is told by its first few.
  constexpr int ToldRuns = 5;
  int wrongRuns = 0;
  const auto failures = [] {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  };
  for (std::size_t n = 1; n <= calls.size() && wrongRuns < ToldRuns; ++n) {
    const GoodCall& call = calls[n - 1];
    for (const Fault fault : {Fault::Error, Fault::Gone}) {
      // Before the open there is no device to lose.
      if (fault == Fault::Gone && call.kind == PortCallKind::Open) continue;
      SCOPED_TRACE(testing::Message()
                   << "call " << n << " of " << calls.size() << " (" << KindName(call.kind)
                   << ", stage " << c.stages[call.stage].status << ") "
                   << (fault == Fault::Error ? "fails" : "finds the adapter pulled out"));
      const int before = failures();
      Unit unit(c.model, static_cast<std::uint32_t>(n), fault);
      Run(unit);
      Check(unit, call, ExpectedFor(calls, n, fault, c), fault);
      wrongRuns += failures() != before;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Units, FaultAtEveryCall, ::testing::ValuesIn(kUnits), CaseName());

}  // namespace
