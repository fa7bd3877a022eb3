#include <stdexcept>

#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "core/worker/Completion.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlatformDoubles.h"
#include "tests/support/SimulatedLine.h"

namespace {

using testsupport::PortCallKind;
using Statuses = std::vector<std::string>;

const char* const Opening = "COMポートを開いています";
const char* const Closing = "COMポートを閉じています";

class UpdateSequenceTest : public SimulatedLineTest {
 protected:
  // One run as the wizard starts it; returns when the worker has pressed Next and ended.
  void RunUpdate(const std::string& portBox = "COM1") {
    StartUpdate(portBox);
    ASSERT_TRUE(mainThread.RunUntil([&] { return form.nextClicks > 0 && CommThread->Finished(); },
                                    std::chrono::seconds(60)));
    EXPECT_EQ(form.nextClicks, 1) << "Next is pressed exactly once";
    EXPECT_FALSE(port.IsOpen());
    ExpectResultAsTheStateSaysIt();
  }
  // The run's result reaches the window once, just before Next, and says what the update
  // state and the worker say.
  void ExpectResultAsTheStateSaysIt() {
    ASSERT_EQ(form.results.size(), 1u);
    EXPECT_EQ(form.nextClicksAtResults, std::vector<int>{0});
    const TRunResult& result = form.results.front();
    EXPECT_EQ(result.outcome, LastUpdateOutcome());
    EXPECT_EQ(result.errorText, ErrorText);
    EXPECT_EQ(result.portNotOpened, ErrorText == "COMポートが開けません");
    EXPECT_EQ(result.problem, UpdateFailed ? ComProblem : "");
    EXPECT_EQ(result.versionBefore, CommThread->FVersionBeforeUpdate);
    EXPECT_EQ(result.versionAfter, DeviceVersion);
    EXPECT_EQ(result.deviceModel, CommThread->FDeviceModel);
    EXPECT_EQ(result.firstAppBaudRate, CommThread->FFirstAppBaudRate);
    EXPECT_EQ(result.lineTrouble.probeTries, CommThread->FLineTrouble.probeTries);
    EXPECT_EQ(result.lineTrouble.blocks, CommThread->FLineTrouble.blocks);
    EXPECT_EQ(result.lineTrouble.missedAcks, CommThread->FLineTrouble.missedAcks);
    EXPECT_EQ(result.lineTrouble.resends, CommThread->FLineTrouble.resends);
  }
  // A device made by `configure` and a 4096-byte image of its model.
  void Prepare(const std::function<void(sim::SimOptions&)>& configure, bool highSpeed) {
    sim::SimOptions options;
    configure(options);
    UseDevice(options);
    ImageFileLayout layout = NormalImage("60", 4096);
    if (highSpeed) layout.form = "60FIm";
    LoadImage(layout);
  }
  void CancelOnStatus(const std::string& text) {
    form.onStatus = [text](const std::string& shown) {
      if (shown == text) AbortRequested = true;
    };
  }
  bool Shown(const std::string& text) const {
    return std::find(form.statuses.begin(), form.statuses.end(), text) != form.statuses.end();
  }
};

// A healthy device of each kind: its model, and where its application listens.
struct HealthyCase {
  const char* name;
  int model;
  std::uint32_t appBaud;
};
// Listed by name, not as bytes.
void PrintTo(const HealthyCase& c, std::ostream* os) { *os << c.name; }

class HealthyTable : public UpdateSequenceTest,
                     public ::testing::WithParamInterface<HealthyCase> {};

TEST_P(HealthyTable, NormalImageRunsEveryStageInOrder) {
  const HealthyCase& c = GetParam();
  sim::SimOptions options = sim::SimOptions::ForModel(c.model);
  options.appBaud = c.appBaud;
  options.newVersionLine = "KAV60 V2.00";
  UseDevice(options);
  LoadImage(NormalImage(sim::BootModelChars(c.model), 8192));

  RunUpdate();
  EXPECT_FALSE(UpdateFailed) << ErrorText;
  EXPECT_EQ(ErrorText, "");
  EXPECT_EQ(LastUpdateOutcome(), UpdateOutcome::Success);
  EXPECT_EQ(DeviceVersion, "KAV60 V2.00");
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
  // Refined models show as KAV60; the restarted application is listened for where it
  // answered first, so the read-back never needs its second phase.
  EXPECT_EQ(form.statuses,
            (Statuses{Opening, "KAV60を検出中です...", "ブートローダに接続しています...",
                      "KAV60にファームウェアを書き込み中です...", "KAVを再起動します...",
                      "再起動中...", "KAVのバージョンを確認中...", Closing}));
  EXPECT_EQ(form.progress.back(), 100);
  EXPECT_EQ(Count(PortCallKind::Close), 1u);
  EXPECT_EQ(SleepsOf(5000), c.model > 60 ? 1u : 0u) << "the pause after the restart";
}

const HealthyCase kHealthyDevices[] = {
    {"Model60", 60, 19200},
    {"Model64At57600", 64, 57600},
    {"Model69At38400", 69, 38400},
};
INSTANTIATE_TEST_SUITE_P(Devices, HealthyTable, ::testing::ValuesIn(kHealthyDevices), CaseName());

TEST_F(UpdateSequenceTest, HighSpeedImageProgramsAtTheBootloadersFastSpeed) {
  LoadImage([] {
    ImageFileLayout layout;
    layout.form = "60FIm";
    layout.baseHigh = 0x02;
    layout.length = 5000;
    return layout;
  }());

  RunUpdate();
  EXPECT_FALSE(UpdateFailed) << ErrorText;
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
  EXPECT_EQ(
      std::count(form.statuses.begin(), form.statuses.end(), "ブートローダに接続しています..."), 2);
  EXPECT_EQ(port.CurrentState().BaudRate, 19200u) << "the restarted application's speed";
}

// A unit found in its bootloader, at the speed an earlier run left it.
struct LeftInBootloaderCase {
  const char* name;
  std::uint32_t bootSpeed;
  bool highSpeed;
  char speedDigit;  // of the set-speed command, or 0 for none
  std::uint32_t setSpeedAt;
  std::uint32_t eraseAt;
};
// Listed by name, not as bytes.
void PrintTo(const LeftInBootloaderCase& c, std::ostream* os) { *os << c.name; }

class LeftInBootloaderTable : public UpdateSequenceTest,
                              public ::testing::WithParamInterface<LeftInBootloaderCase> {
 protected:
  // The line speed at the first write of `frame`; 0 when it was never written.
  std::uint32_t SpeedOfFirstWrite(const std::vector<std::uint8_t>& frame) const {
    std::uint32_t speed = 0;
    for (const testsupport::PortCall& call : port.Calls()) {
      if (call.kind == PortCallKind::SetState && call.ok) speed = call.state.BaudRate;
      if (call.kind == PortCallKind::Write && call.bytes == frame) return speed;
    }
    return 0;
  }
};

TEST_P(LeftInBootloaderTable, IsBroughtToTheImagesSpeedBeforeTheErase) {
  const LeftInBootloaderCase& c = GetParam();
  Prepare(
      [&c](sim::SimOptions& o) {
        o.startInBootloader = true;
        o.bootStartBaud = c.bootSpeed;
      },
      c.highSpeed);

  RunUpdate();
  EXPECT_FALSE(UpdateFailed) << ErrorText;
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
  if (c.speedDigit != 0) {
    EXPECT_EQ(OnWire(std::string("\x03SC") + c.speedDigit), 1u);
    EXPECT_EQ(SpeedOfFirstWrite({0x03, 'S', 'C', static_cast<std::uint8_t>(c.speedDigit)}),
              c.setSpeedAt);
  } else {
    EXPECT_EQ(OnWire("\x03SC"), 0u);
  }
  EXPECT_EQ(SpeedOfFirstWrite({0x03, 'E', 'F'}), c.eraseAt);
  EXPECT_EQ(Device().Counters().erases, 1u);
}

const LeftInBootloaderCase kLeftInBootloader[] = {
    {"NormalImageAt19200", 19200, false, 0, 0, 19200},
    {"NormalImageAt115200", 115200, false, '0', 115200, 19200},
    {"NormalImageAt38400", 38400, false, '0', 38400, 19200},
    {"HighSpeedImageAt57600", 57600, true, '3', 57600, 115200},
};
INSTANTIATE_TEST_SUITE_P(Rows, LeftInBootloaderTable, ::testing::ValuesIn(kLeftInBootloader),
                         CaseName());

struct FailureCase {
  const char* name;
  std::function<void(sim::SimOptions&)> device;
  bool highSpeed;
  const char* errorText;
};
// Listed by name, not as bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTable : public UpdateSequenceTest,
                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, FirstFailureEndsTheRunWithItsText) {
  const FailureCase& c = GetParam();
  Prepare(c.device, c.highSpeed);

  RunUpdate();
  EXPECT_TRUE(UpdateFailed);
  EXPECT_EQ(ErrorText, c.errorText);
  EXPECT_EQ(form.statuses.back(), Closing);
  EXPECT_EQ(Count(PortCallKind::Close), 1u);
}

const FailureCase kFailures[] = {
    {"OtherModelInVersionLine", [](sim::SimOptions& o) { o.versionLine = "KAV70 V1.00"; }, false,
     "ファームウェアとKAVの種類が異なります"},
    {"NeverEntersBootloader", [](sim::SimOptions& o) { o.neverEntersBootloader = true; }, false,
     "KAVの検出に失敗しました"},
    {"NoDeviceAnswers", [](sim::SimOptions& o) { o.silent = true; }, false,
     "KAVの検出に失敗しました"},
    {"VersionLineWithoutModel", [](sim::SimOptions& o) { o.versionLine = "KAV"; }, false,
     "KAVの検出に失敗しました"},
    {"BootloaderReportsOtherModel",
     [](sim::SimOptions& o) {
       o.startInBootloader = true;
       o.bootModel = "70";
     },
     false, "ファームウェアとKAVの種類が異なります"},
    {"SpeedCommandUnacknowledged",
     [](sim::SimOptions& o) {
       // Acknowledgement 1 answers nothing here: the first is the speed command's.
       for (std::uint32_t ack = 1; ack <= 10; ++ack) o.dropAcks.insert(ack);
       o.startInBootloader = true;
     },
     true, "ブートローダに接続できません"},
    {"BootloaderKeepsItsSpeed",
     [](sim::SimOptions& o) {
       o.ignoreSpeedChange = true;
       o.startInBootloader = true;
     },
     true, "ブートローダに接続できません"},
    {"BlocksUnacknowledged",
     [](sim::SimOptions& o) {
       o.startInBootloader = true;
       for (std::uint32_t ack = 2; ack <= 11; ++ack) o.dropAcks.insert(ack);
     },
     false, "ファームウェアの書き込みに失敗しました"},
    {"NoVersionAfterRestart", [](sim::SimOptions& o) { o.newVersionLine = "OK?"; }, false,
     "KAVの再起動に失敗しました"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FailureTable, ::testing::ValuesIn(kFailures), CaseName());

// The adapter pulled out at a stage: the run spends no retries on a device that has gone,
// ends within a second with the stage's own text, says why, and counts no line trouble.
struct GoneCase {
  const char* name;
  const char* status;
  std::uint64_t after;
  const char* errorText;
};
// Listed by name, not as bytes.
void PrintTo(const GoneCase& c, std::ostream* os) { *os << c.name; }

class GoneTable : public UpdateSequenceTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(GoneTable, APulledAdapterEndsTheRunAtOnceAndIsNamed) {
  const GoneCase& c = GetParam();
  // Slow acknowledgements keep programming going for a while.
  Prepare([](sim::SimOptions& o) { o.ackDelayMs = 20; }, false);
  std::optional<std::uint64_t> gone;
  form.onStatus = [&](const std::string& shown) {
    if (shown == c.status && !gone) gone = port.faults.goneFrom = port.Now() + c.after;
  };
  RunUpdate();
  ASSERT_TRUE(gone);
  EXPECT_EQ(ErrorText, c.errorText);
  EXPECT_EQ(ComProblem, "the serial adapter was disconnected");
  std::uint64_t closed = 0;
  for (const testsupport::PortCall& call : port.Calls()) {
    if (call.kind == PortCallKind::Close) closed = call.at;
  }
  EXPECT_LT(closed - *gone, 1000u);
  const TLineTrouble& trouble = CommThread->FLineTrouble;
  for (const std::uint32_t missed : trouble.missedAcks) EXPECT_EQ(missed, 0u);
  for (const std::uint32_t resent : trouble.resends) EXPECT_EQ(resent, 0u);
}

const GoneCase kGone[] = {
    {"WhileDetecting", "KAV60を検出中です...", 0, "KAVの検出に失敗しました"},
    {"WhileProgramming", "KAV60にファームウェアを書き込み中です...", 300,
     "ファームウェアの書き込みに失敗しました"},
    {"AtTheRestart", "KAVを再起動します...", 0, "KAVの再起動に失敗しました"},
    {"WhileReadingTheVersion", "KAVのバージョンを確認中...", 0, "KAVの再起動に失敗しました"},
};
INSTANTIATE_TEST_SUITE_P(Rows, GoneTable, ::testing::ValuesIn(kGone), CaseName());

struct OpenFailureCase {
  const char* name;
  const char* portBox;
  bool refused;  // the port exists but will not open; else only COM1 exists
  const char* path;
};
// Listed by name, not as bytes.
void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureTable : public UpdateSequenceTest,
                         public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(OpenFailureTable, PortThatCannotBeOpenedIsNeverClosed) {
  const OpenFailureCase& c = GetParam();
  port.faults.open = c.refused;
  port.SetPath("\\\\.\\COM1");
  LoadImage(NormalImage("60", 4096));
  RunUpdate(c.portBox);
  EXPECT_TRUE(UpdateFailed);
  EXPECT_EQ(ErrorText, "COMポートが開けません");
  EXPECT_EQ(form.statuses, Statuses{Opening});
  EXPECT_EQ(Count(PortCallKind::Close), 0u);
  EXPECT_EQ(ComPortName, c.path);
  ASSERT_FALSE(port.Calls().empty());
  EXPECT_EQ(port.Calls().front().path, c.path);
}

const OpenFailureCase kOpenFailures[] = {
    {"Refused", "COM1", true, "\\\\.\\COM1"},
    {"EmptyPortBox", "", false, "\\\\.\\"},
};
INSTANTIATE_TEST_SUITE_P(Rows, OpenFailureTable, ::testing::ValuesIn(kOpenFailures), CaseName());

struct CancelCase {
  const char* name;
  const char* cancelOn;  // the status line at which the operator presses Cancel
  std::function<void(sim::SimOptions&)> device;
  bool highSpeed;
  const char* errorText;  // reported although cancelled, or "" for none
};
// Listed by name, not as bytes.
void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelTable : public UpdateSequenceTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTable, CancelSkipsTheRestAndClosesThePort) {
  const CancelCase& c = GetParam();
  Prepare(c.device, c.highSpeed);
  CancelOnStatus(c.cancelOn);

  RunUpdate();
  EXPECT_TRUE(AbortRequested);
  EXPECT_EQ(UpdateFailed, *c.errorText != '\0');
  EXPECT_EQ(ErrorText, c.errorText);
  EXPECT_EQ(LastUpdateOutcome(),
            *c.errorText != '\0' ? UpdateOutcome::Failed : UpdateOutcome::Cancelled);
  EXPECT_EQ(form.statuses.back(), Closing);
  EXPECT_EQ(Count(PortCallKind::Close), 1u);
}

const auto kHealthy = [](sim::SimOptions&) {};
const CancelCase kCancels[] = {
    {"WhileOpening", Opening, kHealthy, false, ""},
    {"DuringDetection", "KAV60を検出中です...", kHealthy, false, ""},
    // Shown by identification once the version line named the image's model.
    {"AfterTheModelWasReported", "ブートローダに接続しています...", kHealthy, false, ""},
    {"DuringProgramming", "KAV60にファームウェアを書き込み中です...", kHealthy, false, ""},
    {"DuringRestart", "KAVを再起動します...", kHealthy, false, ""},
    {"DuringTheSpeedSwitch", "ブートローダに接続しています...",
     [](sim::SimOptions& o) { o.startInBootloader = true; }, true, "ブートローダに接続できません"},
    {"AfterTheLastExchange", Closing, kHealthy, false, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, CancelTable, ::testing::ValuesIn(kCancels), CaseName());

// The fake port, with the operator's Cancel pressed the moment the bytes read so far end
// with `reply`.
class CancelAfterReply final : public ForwardingPlatform {
 public:
  CancelAfterReply(testsupport::FakePort& port, std::string reply)
      : ForwardingPlatform(port), reply_(std::move(reply)) {}

  bool Read(os::PortHandle p, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& done) override {
    const bool ok = ForwardingPlatform::Read(p, buffer, count, done);
    read_.append(buffer, buffer + done);
    if (read_.ends_with(reply_)) AbortRequested = true;
    return ok;
  }

 private:
  std::string reply_;
  std::string read_;
};

// The device names another model than the image's, and Cancel comes right after.
struct OtherModelCancelCase {
  const char* name;
  std::function<void(sim::SimOptions&)> device;
  const char* reply;      // Cancel is pressed once this has been read
  const char* errorText;  // reported although cancelled, or "" for none
};
// Listed by name, not as bytes.
void PrintTo(const OtherModelCancelCase& c, std::ostream* os) { *os << c.name; }

class OtherModelCancelTable : public UpdateSequenceTest,
                              public ::testing::WithParamInterface<OtherModelCancelCase> {};

TEST_P(OtherModelCancelTable, OnlyTheBootloadersAnswerIsReported) {
  const OtherModelCancelCase& c = GetParam();
  Prepare(c.device, false);
  CancelAfterReply cancelling(port, c.reply);
  os::InstallPlatform(&cancelling);

  RunUpdate();
  EXPECT_TRUE(AbortRequested);
  EXPECT_EQ(UpdateFailed, *c.errorText != '\0');
  EXPECT_EQ(ErrorText, c.errorText);
}

const OtherModelCancelCase kOtherModelCancels[] = {
    {"Bootloader",
     [](sim::SimOptions& o) {
       o.startInBootloader = true;
       o.bootModel = "70";
     },
     "BOOTE70\r", "ファームウェアとKAVの種類が異なります"},
    {"Application", [](sim::SimOptions& o) { o.versionLine = "KAV70 V1.00"; }, "KAV70 V1.00\r", ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, OtherModelCancelTable, ::testing::ValuesIn(kOtherModelCancels),
                         CaseName());

TEST_F(UpdateSequenceTest, CancelWhileOpeningSkipsTheWholeDeviceExchange) {
  LoadImage(NormalImage("60", 4096));
  CancelOnStatus(Opening);
  RunUpdate();
  EXPECT_EQ(form.statuses, (Statuses{Opening, Closing}));
  EXPECT_EQ(Writes().size(), 0u);
}

TEST_F(UpdateSequenceTest, WindowThatThrowsStillGetsItsNextAndThePortCloses) {
  LoadImage(NormalImage("60", 4096));
  form.onStatus = [](const std::string& shown) {
    if (shown == "KAVを再起動します...") throw std::runtime_error("window gone");
  };
  RunUpdate();
  EXPECT_TRUE(UpdateFailed);
  EXPECT_EQ(ErrorText, "ファームウェアの書き込みに失敗しました");
}

// A run that ended badly, then a run on a healthy device.
struct NextRunCase {
  const char* name;
  std::function<void(sim::SimOptions&)> device;
  const char* cancelOn;  // the status line of the first run at which Cancel is pressed
};
// Listed by name, not as bytes.
void PrintTo(const NextRunCase& c, std::ostream* os) { *os << c.name; }

class NextRunTable : public UpdateSequenceTest,
                     public ::testing::WithParamInterface<NextRunCase> {};

TEST_P(NextRunTable, NextRunStartsClean) {
  const NextRunCase& c = GetParam();
  Prepare(c.device, false);
  CancelOnStatus(c.cancelOn);
  RunUpdate();
  ASSERT_NE(LastUpdateOutcome(), UpdateOutcome::Success);

  UseDevice({});
  form.onStatus = nullptr;
  form.nextClicks = 0;
  form.results.clear();
  form.nextClicksAtResults.clear();
  RunUpdate();
  EXPECT_FALSE(UpdateFailed);
  EXPECT_EQ(ErrorText, "");
  EXPECT_FALSE(AbortRequested);
  EXPECT_EQ(LastUpdateOutcome(), UpdateOutcome::Success);
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
}

const NextRunCase kNextRuns[] = {
    {"AfterAFailedRun", [](sim::SimOptions& o) { o.silent = true; }, ""},
    {"AfterACancelledRun", kHealthy, "KAV60を検出中です..."},
};
INSTANTIATE_TEST_SUITE_P(Rows, NextRunTable, ::testing::ValuesIn(kNextRuns), CaseName());

}  // namespace
