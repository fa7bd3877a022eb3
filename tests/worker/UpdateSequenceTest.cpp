/*
 * Runs complete firmware updates through the real worker against a simulated device and checks
 * what the operator would see. A test picks a device, loads an image, may hook the status lines or
 * the port, and then calls RunUpdate, which starts the worker and serves the main thread until it
 * has ended. The result is read from the shared state UpdateFailed, ErrorText, AbortRequested and
 * DeviceVersion, from the form's recorded statuses and from the fake port's recorded calls. Two
 * tables hold the failures and the cancellations, one row per scenario.
 */
#include <stdexcept>

#include "serial/ComPort.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"
#include "update/CommState.h"
#include "update/MainState.h"

namespace {

using platform::PortCallKind;
using Statuses = std::vector<std::string>;

// These two lines frame a run. Opening is shown even if the port then fails to open; Closing is
// expected just when there is an open port to close.
const char* const Opening = "COMポートを開いています";
const char* const Closing = "COMポートを閉じています";

class UpdateSequenceTest : public SimulatedLineTest {
 protected:
  // One run as the wizard starts it; returns when the worker has pressed Next and ended.
  void RunUpdate() {
    StartUpdate("COM1");
    // The wait needs both conditions, since the worker presses Next before it has ended. A failed
    // ASSERT leaves this helper but not the calling test, whose own checks still run.
    ASSERT_TRUE(mainThread.RunUntil([&] { return form.nextClicks > 0 && CommThread->Finished(); },
                                    std::chrono::seconds(60)));
    // The count is not reset here, so a test that runs twice must set nextClicks back to 0 in
    // between.
    EXPECT_EQ(form.nextClicks, 1) << "Next is pressed exactly once";
    EXPECT_FALSE(port.IsOpen());
  }
  // A device made by `configure` and a 4096-byte image of its model.
  void Prepare(const std::function<void(sim::SimOptions&)>& configure, bool highSpeed) {
    sim::SimOptions options;
    configure(options);
    UseDevice(options);
    ImageFileLayout layout = NormalImage("60", 4096);
    // Only the type letter changes, from the normal form to a small m; the characters 60 stay, so
    // the image still fits a model 60 device.
    if (highSpeed) layout.form = "60FIm";
    LoadImage(layout);
  }
  void CancelOnStatus(const std::string& text) {
    // The hook outlives this call, so it holds its own copy of the text. Raising the flag from
    // inside the hook ties the cancel to a stage of the run and not to elapsed time.
    form.onStatus = [text](const std::string& shown) {
      if (shown == text) AbortRequested = true;
    };
  }
  bool Shown(const std::string& text) const {
    return std::find(form.statuses.begin(), form.statuses.end(), text) != form.statuses.end();
  }
};

TEST_F(UpdateSequenceTest, NormalImageRunsEveryStageInOrder) {
  sim::SimOptions options;
  // The line the device gives after its restart. DeviceVersion must end up with this one, not with
  // the one read during detection.
  options.newVersionLine = "KAV60 V2.00";
  UseDevice(options);
  LoadImage(NormalImage("60", 8192));

  RunUpdate();
  EXPECT_FALSE(UpdateFailed);
  EXPECT_EQ(ErrorText, "");
  EXPECT_EQ(DeviceVersion, "KAV60 V2.00");
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
  // Comparing the whole list also rules out repeated, extra and swapped lines, which a search for
  // single lines would let pass.
  EXPECT_EQ(form.statuses,
            (Statuses{Opening, "KAV60を検出中です...", "ブートローダに接続しています...",
                      "KAV60にファームウェアを書き込み中です...", "KAVを再起動します...",
                      "再起動中...", "KAVのバージョンを確認中...", Closing}));
  EXPECT_EQ(form.progress.back(), 100);
  EXPECT_EQ(Count(PortCallKind::Close), 1u);
}

TEST_F(UpdateSequenceTest, HighSpeedImageProgramsAtTheBootloadersFastSpeed) {
  LoadImage([] {
    ImageFileLayout layout;
    layout.form = "60FIm";
    // Puts the base at 0x020000, so 5000 bytes (0x1388) end at 0x021388. The length is not a
    // multiple of 16, so the end of the image falls at an uneven place.
    layout.baseHigh = 0x02;
    layout.length = 5000;
    return layout;
  }());

  RunUpdate();
  EXPECT_FALSE(UpdateFailed) << ErrorText;
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
  // The normal run shows this line once; with the high-speed form it has to appear a second time.
  EXPECT_EQ(
      std::count(form.statuses.begin(), form.statuses.end(), "ブートローダに接続しています..."), 2);
  EXPECT_EQ(port.CurrentState().BaudRate, 19200u) << "the restarted application's speed";
}

TEST_F(UpdateSequenceTest, StatusLinesNameRefinedModelsAsKav60) {
  // Device and image are both model 69, yet the lines speak of KAV60. The status text therefore
  // does not tell which model was detected.
  sim::SimOptions options = sim::SimOptions::ForModel(69);
  UseDevice(options);
  LoadImage(NormalImage("69", 4096));
  RunUpdate();
  EXPECT_FALSE(UpdateFailed) << ErrorText;
  EXPECT_TRUE(Shown("KAV60を検出中です..."));
  EXPECT_TRUE(Shown("KAV60にファームウェアを書き込み中です..."));
}

// One row of the failure table: changes to a default device, the image form to use and the exact
// error text expected.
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
  // In these rows the port does open, so however early the run fails it must still end with the
  // closing line and a single close.
  EXPECT_EQ(form.statuses.back(), Closing);
  EXPECT_EQ(Count(PortCallKind::Close), 1u);
}

// Keep the table above its INSTANTIATE line: the std::function members are filled at run time in
// file order, and ValuesIn copies the rows from here.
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
       // A device already in its bootloader is identified by bootModel, so here 70 meets an image
       // for 60 without the version line deciding it.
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
       // No acknowledgement is dropped, unlike in the row above; the connection must fail because
       // the device stays at its old speed.
       o.ignoreSpeedChange = true;
       o.startInBootloader = true;
     },
     true, "ブートローダに接続できません"},
    {"BlocksUnacknowledged",
     [](sim::SimOptions& o) {
       o.startInBootloader = true;
       // Acknowledgement 1 gets through and the next ten, 2 to 11, are lost. Connecting thus
       // succeeds and the expected error is the one for writing.
       for (std::uint32_t ack = 2; ack <= 11; ++ack) o.dropAcks.insert(ack);
     },
     false, "ファームウェアの書き込みに失敗しました"},
    {"NoVersionAfterRestart", [](sim::SimOptions& o) { o.newVersionLine = "OK?"; }, false,
     "KAVの再起動に失敗しました"},
};
INSTANTIATE_TEST_SUITE_P(Rows, FailureTable, ::testing::ValuesIn(kFailures), CaseName());

TEST_F(UpdateSequenceTest, PortThatCannotBeOpenedIsNeverClosed) {
  port.faults.open = true;
  LoadImage(NormalImage("60", 4096));
  RunUpdate();
  EXPECT_TRUE(UpdateFailed);
  EXPECT_EQ(ErrorText, "COMポートが開けません");
  // Without an open port there is nothing to close, so the closing line must be absent as well.
  EXPECT_EQ(form.statuses, Statuses{Opening});
  EXPECT_EQ(Count(PortCallKind::Close), 0u);
  // RunUpdate passes plain COM1; the stored name carries the Win32 device prefix, which port
  // numbers above 9 cannot do without.
  EXPECT_EQ(ComPortName, "\\\\.\\COM1");
}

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

// Cancels at the row's status line. Whatever is skipped, the port must still be closed once and
// the closing line shown last.
TEST_P(CancelTable, CancelSkipsTheRestAndClosesThePort) {
  const CancelCase& c = GetParam();
  Prepare(c.device, c.highSpeed);
  CancelOnStatus(c.cancelOn);

  RunUpdate();
  EXPECT_TRUE(AbortRequested);
  // A plain cancel is not a failure: an empty errorText expects UpdateFailed to be false, a filled
  // one expects it to be true.
  EXPECT_EQ(UpdateFailed, *c.errorText != '\0');
  EXPECT_EQ(ErrorText, c.errorText);
  EXPECT_EQ(form.statuses.back(), Closing);
  EXPECT_EQ(Count(PortCallKind::Close), 1u);
}

const auto kHealthy = [](sim::SimOptions&) {};
// The first four rows end quietly. The last one cancels while a high-speed connection is being
// made, and there the connection error is reported although the operator cancelled.
const CancelCase kCancels[] = {
    {"WhileOpening", Opening, kHealthy, false, ""},
    {"DuringDetection", "KAV60を検出中です...", kHealthy, false, ""},
    {"DuringProgramming", "KAV60にファームウェアを書き込み中です...", kHealthy, false, ""},
    {"DuringRestart", "KAVを再起動します...", kHealthy, false, ""},
    {"DuringTheSpeedSwitch", "ブートローダに接続しています...",
     [](sim::SimOptions& o) { o.startInBootloader = true; }, true, "ブートローダに接続できません"},
};
INSTANTIATE_TEST_SUITE_P(Rows, CancelTable, ::testing::ValuesIn(kCancels), CaseName());

// The fake port, with the operator's Cancel pressed the moment a read returns `reply`.
class CancelAfterReply : public platform::SerialPlatform {
 public:
  // Keeps a reference to the port, which must outlive this object. Calls are passed on, so the
  // port still records them.
  CancelAfterReply(platform::FakePort& port, std::string reply)
      : port_(port), reply_(std::move(reply)) {}

  platform::PortHandle OpenPort(const std::string& path) override { return port_.OpenPort(path); }
  bool ClosePort(platform::PortHandle p) override { return port_.ClosePort(p); }
  bool GetLineState(platform::PortHandle p, platform::LineState& s) override {
    return port_.GetLineState(p, s);
  }
  bool SetLineState(platform::PortHandle p, const platform::LineState& s) override {
    return port_.SetLineState(p, s);
  }
  bool GetTimeouts(platform::PortHandle p, platform::PortTimeouts& t) override {
    return port_.GetTimeouts(p, t);
  }
  bool SetTimeouts(platform::PortHandle p, const platform::PortTimeouts& t) override {
    return port_.SetTimeouts(p, t);
  }
  bool SetBreak(platform::PortHandle p) override { return port_.SetBreak(p); }
  bool ClearBreak(platform::PortHandle p) override { return port_.ClearBreak(p); }
  bool Purge(platform::PortHandle p) override { return port_.Purge(p); }
  bool Read(platform::PortHandle p, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& done) override {
    const bool ok = port_.Read(p, buffer, count, done);
    // Compares the bytes of this one read with the whole reply, so a reply split over two reads
    // would not match. The flag is up before the worker sees the reply, which makes it handle the
    // reply as already cancelled.
    if (std::string(buffer, buffer + done) == reply_) AbortRequested = true;
    return ok;
  }
  bool Write(platform::PortHandle p, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& done) override {
    return port_.Write(p, buffer, count, done);
  }
  std::uint32_t TickCount() override { return port_.TickCount(); }
  void Sleep(std::uint32_t ms) override { port_.Sleep(ms); }

 private:
  platform::FakePort& port_;
  std::string reply_;
};

TEST_F(UpdateSequenceTest, BootloaderOfOtherModelIsReportedAlthoughCancelled) {
  sim::SimOptions options;
  options.startInBootloader = true;
  options.bootModel = "70";
  UseDevice(options);
  LoadImage(NormalImage("60", 4096));
  CancelAfterReply cancelling(port, "BOOTE70\r");
  // Has to precede RunUpdate, so that the worker's reads pass through the wrapper.
  platform::InstallPlatform(&cancelling);

  RunUpdate();
  EXPECT_TRUE(AbortRequested);
  EXPECT_TRUE(UpdateFailed);
  // The wrong model outranks the cancel: both are known at this point, and the mismatch must be
  // what is reported.
  EXPECT_EQ(ErrorText, "ファームウェアとKAVの種類が異なります");
}

TEST_F(UpdateSequenceTest, CancelWhileOpeningSkipsTheWholeDeviceExchange) {
  LoadImage(NormalImage("60", 4096));
  CancelOnStatus(Opening);
  RunUpdate();
  EXPECT_EQ(form.statuses, (Statuses{Opening, Closing}));
  // Goes further than the table's WhileOpening row: not one write may reach the device.
  EXPECT_EQ(Writes().size(), 0u);
}

TEST_F(UpdateSequenceTest, WindowThatThrowsStillGetsItsNextAndThePortCloses) {
  LoadImage(NormalImage("60", 4096));
  form.onStatus = [](const std::string& shown) {
    // This line follows the programming stage, yet the expected text is the one for writing, so an
    // exception here counts towards that stage. The press of Next and the closed port are checked
    // inside RunUpdate.
    if (shown == "KAVを再起動します...") throw std::runtime_error("window gone");
  };
  RunUpdate();
  EXPECT_TRUE(UpdateFailed);
  EXPECT_EQ(ErrorText, "ファームウェアの書き込みに失敗しました");
}

TEST_F(UpdateSequenceTest, NextRunStartsClean) {
  sim::SimOptions options;
  options.silent = true;
  UseDevice(options);
  LoadImage(NormalImage("60", 4096));
  RunUpdate();
  // Makes sure the first run really left a failure behind; otherwise the checks after the second
  // run would prove nothing.
  ASSERT_TRUE(UpdateFailed);

  UseDevice({});
  // RunUpdate waits for a count above 0 and then expects exactly 1, so the first run's click must
  // be cleared.
  form.nextClicks = 0;
  RunUpdate();
  EXPECT_FALSE(UpdateFailed);
  EXPECT_EQ(ErrorText, "");
  EXPECT_FALSE(AbortRequested);
}

}  // namespace
