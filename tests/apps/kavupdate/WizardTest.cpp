// The wizard's behaviour, driven through a face as an operator would, against a
// simulated device behind the fake port on its virtual clock. The same tests run on
// every face; only the driver differs.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "KavVersion.h"
#include "apps/kavupdate/Main.h"
#include "apps/kavupdate/WizardRecording.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "platform/host/Environment.h"
#include "platform/host/Files.h"
#include "platform/host/PortList.h"
#include "platform/host/ProcessRunning.h"
#include "services/recording/Recording.h"
#include "services/store/Sha256.h"
#include "services/store/SpoolFolder.h"
#include "services/store/SqliteStore.h"
#include "sim/device/SimDevice.h"
#include "sim/doubles/FakePort.h"
#include "tests/apps/kavupdate/WizardDriver.h"
#include "tests/support/CaseName.h"
#include "tests/support/IsOk.h"
#include "tests/support/JobBench.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

#ifdef _WIN32
#include "platform/os/WideText.h"
#include "sim/doubles/Wine.h"
#endif

namespace {

const std::string NextCaption = "次へ(&N) >";
const std::string FailedBody =
    "ファームウェア更新処理が失敗しました。このKAVはファームウェアが正しく書き込まれていません。"
    "ファームウェアをもう一度更新する場合は、[戻る]をクリックしてください。\n\nエラー内容:";
const std::string AbortBody =
    "ファームウェア更新処理が中断されました。このKAVはファームウェアが正しく書き込まれていません"
    "。ファームウェアをもう一度更新する場合は、[戻る]をクリックしてください。";
// The version line of Unit(), decoded.
const std::string SuccessBody =
    "更新後の Version は KAV60 V2.00 テスト "
    "です。\n\nシリアルケーブルを外し、KAVの電源を切ってください。";
const std::string PortFailure = "COMポートが開けません";

// A healthy unit whose new firmware names itself partly in code page 932.
sim::SimOptions Unit() {
  sim::SimOptions options;
  options.newVersionLine = "KAV60 V2.00 \x83\x65\x83\x58\x83\x67";
  return options;
}

using Key = WizardDriver::Key;

enum class Cancel { Never, AtOnce, WhileProgramming, AfterLastExchange };
enum class Outcome { Success, Failure, Abort };

// What a wait may take at most; the worker itself finishes in milliseconds.
constexpr int WaitMs = 20000;

// An environment variable set for as long as this lives; what was there before comes back.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), saved_(host::EnvironmentVariable(name_)) {
    Set(value);
  }
  ~ScopedVariable() { Set(saved_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

  void Set(const std::optional<std::string>& value) {
#ifdef _WIN32
    // An empty value removes the variable.
    ::_wputenv_s(os::Utf8ToWide(name_).c_str(), os::Utf8ToWide(value.value_or("")).c_str());
#else
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace

// Holds the worker at its next synchronized call while shut, so that the progress page
// stays busy for as long as a test acts on it.
class WorkerGate final : public TMainThread {
 public:
  explicit WorkerGate(TMainThread& mainThread) : mainThread_(mainThread) {}

  void RunAndWait(const std::function<void()>& procedure) override {
    {
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [this] { return open_; });
    }
    mainThread_.RunAndWait(procedure);
  }
  void ThreadFinished() override { mainThread_.ThreadFinished(); }

  void SetOpen(bool open) {
    {
      const std::lock_guard lock(mutex_);
      open_ = open;
    }
    opened_.notify_all();
  }

 private:
  TMainThread& mainThread_;
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = true;
};

// The wizard against a simulated device behind the fake port.
class WizardTest : public ::testing::Test {
 protected:
  WizardTest() {
    ResetCommState();
    ResetMainState();
    ResetComState();
    imagePath_ = dir_.File("unit.kav");
    EXPECT_TRUE(WriteBytes(imagePath_, MakeImageFile(NormalImage("60", 64 * 1024))));
    UseDevice(Unit());
    os::InstallPlatform(&port_);
    InstallMainThread(&ui->MainThread());
  }

  ~WizardTest() override {
    // A worker still running waits for this thread; joining it now would never return.
    if (!ui->WaitUntil([] { return !CommThread || CommThread->Finished(); }, WaitMs)) {
      ADD_FAILURE() << "the worker of the last run did not end";
      std::abort();
    }
    CommThread.reset();
    ui->Destroy();
    Form_Main = nullptr;
    InstallMainThread(nullptr);
    os::InstallPlatform(nullptr);
  }

  TForm_Main& Open(const std::vector<std::string>& arguments = {},
                   const std::vector<host::SerialPortInfo>& machinePorts = {}) {
    return ui->Open(arguments, machinePorts);
  }

  void UseDevice(const sim::SimOptions& options) {
    device_.emplace(options);
    port_.AttachPeer(&*device_);
  }

  // From the welcome page to the start page with a good image in the path box.
  void WalkToStartPage() {
    ui->Click("Button_Next");
    ui->Click("Button_Next");
    ASSERT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
    ui->Type("Edit_Path", imagePath_);
    ui->Click("Button_Next");
    ASSERT_EQ(ui->VisiblePage(), TForm_Main::StartPage);
  }

  bool WaitUntilRunEnds() {
    return ui->WaitUntil([this] { return ui->VisiblePage() == TForm_Main::CompletionPage; },
                         WaitMs);
  }

  // A run on the unit that is on the line, from the start page to the completion page.
  void RunFromStartPage() {
    ui->Click("Button_Next");
    ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
    ASSERT_TRUE(WaitUntilRunEnds());
  }

  // Only the tests of the record keep one, and never in this user's own data folder.
  ScopedVariable record_{RecordVariable, "off"};
  std::unique_ptr<WizardDriver> ui = MakeWizardDriver();
  WorkerGate gate_{ui->MainThread()};
  TempDir dir_;
  std::string imagePath_;
  testsupport::FakePort port_;
  std::optional<sim::SimDevice> device_;
};

TEST_F(WizardTest, LayoutAndStart) {
  Open();
  EXPECT_EQ(ui->Title(), ApplicationTitle);

  const struct {
    const char* name;
    WizardDriver::Rect geometry;  // a width of 0: sized to its text
  } placed[] = {
      {"Panel1", {0, 225, 513, 47}},
      {"Bevel1", {0, 0, 513, 9}},
      {"Button_Prev", {256, 16, 81, 25}},
      {"Button_Next", {336, 16, 81, 25}},
      {"Button_Cancel", {424, 16, 81, 25}},
      {"Panel2", {0, 0, 513, 225}},
      {"Panel3", {0, 0, 145, 225}},
      {"Image1", {1, 1, 143, 223}},
      {"PageControl1", {145, 0, 368, 225}},
      {"Label3", {24, 32, 329, 49}},
      {"ComboBox_ComPort", {152, 64, 145, 20}},
      {"Edit_Path", {24, 56, 257, 20}},
      {"Button1", {290, 56, 65, 20}},
      {"Label13", {24, 32, 329, 33}},
      {"Label_Progress", {24, 48, 329, 12}},
      {"ProgressBar", {24, 80, 329, 16}},
      {"Label_Complete_Text", {24, 32, 329, 153}},
      {"Label1", {24, 8, 0, 0}},
      {"Label10", {24, 88, 0, 0}},
      {"Label2", {24, 8, 0, 0}},
      {"Label4", {64, 68, 0, 0}},
      {"Label11", {24, 112, 0, 0}},
      {"Label5", {24, 8, 0, 0}},
      {"Label6", {24, 36, 0, 0}},
      {"Label12", {24, 104, 0, 0}},
      {"Label7", {24, 8, 0, 0}},
      {"Label14", {24, 80, 0, 0}},
      {"Label8", {24, 8, 0, 0}},
      {"Label_Complete", {24, 8, 0, 0}},
  };
  EXPECT_EQ(ui->Geometry("Form_Main").width, 513);
  EXPECT_EQ(ui->Geometry("Form_Main").height, 272);
  for (const auto& expected : placed) {
    SCOPED_TRACE(expected.name);
    const WizardDriver::Rect shown = ui->Geometry(expected.name);
    if (expected.geometry.width == 0) {
      EXPECT_EQ(shown.left, expected.geometry.left);
      EXPECT_EQ(shown.top, expected.geometry.top);
      EXPECT_TRUE(ui->ShowsWholeText(expected.name));
    } else {
      EXPECT_EQ(shown, expected.geometry);
    }
  }

  EXPECT_EQ(ui->VisiblePage(), TForm_Main::WelcomePage);
  EXPECT_FALSE(ui->Enabled("Button_Prev"));
  EXPECT_TRUE(ui->Enabled("Button_Next"));
  EXPECT_TRUE(ui->Enabled("Button_Cancel"));
  EXPECT_EQ(ui->Text("Button_Prev"), "< 戻る(&B)");
  EXPECT_EQ(ui->Text("Button_Next"), NextCaption);
  EXPECT_EQ(ui->Text("Button_Cancel"), "キャンセル");
  EXPECT_EQ(ui->Text("Label1"), "KAVのファームウェアの更新を行います。");
  EXPECT_EQ(ui->Text("ComboBox_ComPort"), "COM1");
  EXPECT_EQ(ui->Text("Edit_Path"), "");
  EXPECT_EQ(ui->Text("Label_Progress"), "KAVを検出中");
  EXPECT_EQ(ui->ProgressPosition(), 0);
}

struct PortBoxCase {
  const char* name;
  std::vector<std::string> machinePorts;
  // What the box lists after COM1 to COM9.
  std::vector<std::string> added;
};

class WizardPortBoxTest : public WizardTest, public ::testing::WithParamInterface<PortBoxCase> {};

TEST_P(WizardPortBoxTest, ListsTheMachinesPortsAfterTheFixedOnes) {
  std::vector<host::SerialPortInfo> machine;
  for (const std::string& device : GetParam().machinePorts) machine.emplace_back().device = device;
  Open({}, machine);
  std::vector<std::string> expected{"COM1", "COM2", "COM3", "COM4", "COM5",
                                    "COM6", "COM7", "COM8", "COM9"};
  expected.insert(expected.end(), GetParam().added.begin(), GetParam().added.end());
  EXPECT_EQ(ui->Items("ComboBox_ComPort"), expected);
  EXPECT_EQ(ui->Text("ComboBox_ComPort"), "COM1");
}

INSTANTIATE_TEST_SUITE_P(Machines, WizardPortBoxTest,
                         ::testing::Values(PortBoxCase{"none", {}, {}},
                                           PortBoxCase{"one_already_listed", {"COM3"}, {}},
                                           PortBoxCase{"listed_and_new",
                                                       {"COM1", "COM12", "COM9", "COM10"},
                                                       {"COM12", "COM10"}},
                                           PortBoxCase{"device_paths",
                                                       {"/dev/ttyS0", "/dev/ttyUSB0"},
                                                       {"/dev/ttyS0", "/dev/ttyUSB0"}}),
                         CaseName());

// Tab goes through the active page's controls, then Back, Next and Cancel, skipping what
// is disabled; the accelerators press their buttons or focus their label's box.
TEST_F(WizardTest, Keyboard) {
  Open();
  ui->PressAlt('N');
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::PortPage);
  ui->PressAlt('P');
  EXPECT_EQ(ui->FocusedControl(), "ComboBox_ComPort");
  for (const char* next : {"Button_Prev", "Button_Next", "Button_Cancel", "ComboBox_ComPort"}) {
    ui->PressKey(Key::Tab);
    EXPECT_EQ(ui->FocusedControl(), next);
  }
  ui->PressAlt('B');
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::WelcomePage);
  ui->PressAlt('N');
  ui->PressAlt('N');
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
  EXPECT_EQ(ui->FocusedControl(), "Edit_Path");
  // Next is disabled while the path box is empty.
  for (const char* next : {"Button1", "Button_Prev", "Button_Cancel", "Edit_Path"}) {
    ui->PressKey(Key::Tab);
    EXPECT_EQ(ui->FocusedControl(), next);
  }
  ui->PressKey(Key::Tab);
  ui->PressAlt('P');
  EXPECT_EQ(ui->FocusedControl(), "Edit_Path");
}

// Enter presses the page's way on, from the port box and the path box too, and the focus
// is always where the next key is needed.
TEST_F(WizardTest, WholeUpdateByKeyboard) {
  Open();
  EXPECT_EQ(ui->FocusedControl(), "Button_Next");
  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::PortPage);
  ui->PressAlt('P');
  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
  EXPECT_EQ(ui->FocusedControl(), "Edit_Path");
  // Next is disabled while the box is empty.
  ui->PressKey(Key::Enter);
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
  // As Explorer copies a path.
  ui->Type("Edit_Path", "\"" + imagePath_ + "\"");
  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::StartPage);
  EXPECT_EQ(ui->FocusedControl(), "Button_Next");

  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  EXPECT_EQ(ui->FocusedControl(), "");
  // The Enter that started the run, held down, does not press Cancel.
  ui->RepeatKey(Key::Enter);
  EXPECT_FALSE(AbortRequested);
  EXPECT_TRUE(ui->Enabled("Button_Cancel"));
  ASSERT_TRUE(WaitUntilRunEnds());
  EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
  std::string why;
  EXPECT_TRUE(device_->FlashMatches(imagePath_, &why)) << why;

  EXPECT_EQ(ui->FocusedControl(), "Button_Next");
  ui->PressKey(Key::Enter);
  EXPECT_FALSE(ui->IsOpen());
}

// Esc on the progress page asks the run to stop as Cancel does; then nothing can be pressed
// and keys typed go nowhere, now or on the completion page, where Back has the focus.
TEST_F(WizardTest, CancelByKeyboard) {
  InstallMainThread(&gate_);
  Open();
  WalkToStartPage();
  if (HasFatalFailure()) return;
  gate_.SetOpen(false);
  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  ui->PressKey(Key::Escape);
  EXPECT_TRUE(AbortRequested);
  EXPECT_FALSE(ui->Enabled("Button_Cancel"));
  EXPECT_EQ(ui->FocusedControl(), "");
  for (const Key key : {Key::Enter, Key::Escape, Key::Tab, Key::Enter, Key::Escape}) {
    ui->PressKey(key);
    EXPECT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
    EXPECT_EQ(ui->FocusedControl(), "");
  }
  gate_.SetOpen(true);
  ASSERT_TRUE(WaitUntilRunEnds());
  EXPECT_TRUE(ui->IsOpen());
  EXPECT_EQ(ui->Text("Label_Complete"), "処理が中断されました。");
  EXPECT_EQ(ui->FocusedControl(), "Button_Prev");

  ui->PressKey(Key::Enter);
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::StartPage);
  EXPECT_EQ(ui->FocusedControl(), "Button_Prev");
  // The same image, on a fresh unit.
  UseDevice(Unit());
  ui->PressAlt('N');
  ASSERT_TRUE(WaitUntilRunEnds());
  EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
  ui->PressKey(Key::Enter);
  EXPECT_FALSE(ui->IsOpen());
}

struct ProgressKeysCase {
  const char* name;
  std::vector<Key> keys;
  bool cancels;
  // The run starts with Alt+N after Tab has put the focus on Cancel, not with Enter on Next.
  bool startedFromCancel = false;
  // Where the keys go, whatever has the focus; empty: to the focus.
  std::string keysTo = {};
};

class WizardProgressKeysTest : public WizardTest,
                               public ::testing::WithParamInterface<ProgressKeysCase> {};

// The keys go to the window itself while the unit is written: Enter and Space, as after 次へ
// out of habit, press nothing; Esc cancels, and so do Enter and Space once Tab has put the
// focus on Cancel.
TEST_P(WizardProgressKeysTest, OnlyEscOrAFocusedCancelStopsTheRun) {
  InstallMainThread(&gate_);
  Open();
  WalkToStartPage();
  if (HasFatalFailure()) return;
  gate_.SetOpen(false);
  if (GetParam().startedFromCancel) {
    ui->PressKey(Key::Tab);
    ASSERT_EQ(ui->FocusedControl(), "Button_Cancel");
    ui->PressAlt('N');
  } else {
    ui->PressKey(Key::Enter);
  }
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  EXPECT_EQ(ui->FocusedControl(), "");
  for (const Key key : GetParam().keys) {
    if (GetParam().keysTo.empty()) {
      ui->PressKey(key);
    } else {
      ui->PressKeyAt(GetParam().keysTo, key);
    }
  }
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  EXPECT_EQ(AbortRequested, GetParam().cancels);
  EXPECT_EQ(ui->Enabled("Button_Cancel"), !GetParam().cancels);
  // A cancelled run leaves nothing to press.
  EXPECT_EQ(ui->FocusedControl(), "");
  gate_.SetOpen(true);
  ASSERT_TRUE(WaitUntilRunEnds());
  if (GetParam().cancels) {
    EXPECT_EQ(ui->Text("Label_Complete"), "処理が中断されました。");
  } else {
    EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
    std::string why;
    EXPECT_TRUE(device_->FlashMatches(imagePath_, &why)) << why;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WizardProgressKeysTest,
    ::testing::Values(
        ProgressKeysCase{"enter", {Key::Enter}, false},
        ProgressKeysCase{"space", {Key::Space}, false},
        ProgressKeysCase{
            "enter_and_space_again", {Key::Enter, Key::Space, Key::Enter, Key::Space}, false},
        ProgressKeysCase{"enter_after_alt_n_from_cancel", {Key::Enter}, false, true},
        // Typed ahead while Next still had the focus.
        ProgressKeysCase{"ahead_at_next", {Key::Space, Key::Enter}, false, false, "Button_Next"},
        ProgressKeysCase{"escape", {Key::Escape}, true},
        ProgressKeysCase{"tab_then_enter", {Key::Tab, Key::Enter}, true},
        ProgressKeysCase{"tab_then_space", {Key::Tab, Key::Space}, true}),
    CaseName());

struct RepeatCase {
  const char* name;
  std::vector<std::string> arguments;
  bool repeat;
};

class WizardRepeatTest : public WizardTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(WizardRepeatTest, OnlyTheWholeFirstParameterCounts) {
  EXPECT_EQ(Open(GetParam().arguments).FRepeatMode, GetParam().repeat);
}

INSTANTIATE_TEST_SUITE_P(Arguments, WizardRepeatTest,
                         ::testing::Values(RepeatCase{"none", {}, false},
                                           RepeatCase{"REPEAT", {"REPEAT"}, true},
                                           RepeatCase{"lower_case", {"repeat"}, false},
                                           RepeatCase{"longer_word", {"REPEAT2"}, false},
                                           RepeatCase{"second", {"x", "REPEAT"}, false}),
                         CaseName());

TEST_F(WizardTest, NextFollowsPathBox) {
  Open();
  ui->Click("Button_Next");
  EXPECT_TRUE(ui->Enabled("Button_Prev"));
  ui->Click("Button_Next");
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
  EXPECT_FALSE(ui->Enabled("Button_Next"));
  ui->Type("Edit_Path", " ");
  EXPECT_TRUE(ui->Enabled("Button_Next"));
  ui->Erase("Edit_Path");
  EXPECT_FALSE(ui->Enabled("Button_Next"));
  // Back and forth keeps the rule: the port page always lets Next go on.
  ui->Click("Button_Prev");
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::PortPage);
  EXPECT_TRUE(ui->Enabled("Button_Next"));
  ui->Click("Button_Next");
  EXPECT_FALSE(ui->Enabled("Button_Next"));
}

struct RefusedCase {
  const char* name;
  std::string path;  // relative to the test's directory unless only spaces
  // Put before and after the path in the box.
  std::string opening = {};
  std::string closing = {};
};

class WizardRefusedFileTest : public WizardTest,
                              public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(WizardRefusedFileTest, ShowsErrorBoxAndStays) {
  ASSERT_TRUE(WriteBytes(dir_.File("broken.kav"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm'}));
  const std::string path =
      GetParam().opening +
      (GetParam().path.find_first_not_of(' ') == std::string::npos ? GetParam().path
                                                                   : dir_.File(GetParam().path)) +
      GetParam().closing;
  Open();
  ui->Click("Button_Next");
  ui->Click("Button_Next");
  ui->Type("Edit_Path", path);

  const std::optional<WizardDriver::Box> box = ui->ClickAnsweringBox("Button_Next");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, "エラー");
  EXPECT_EQ(box->text, "ファームウェアが読み込めません");
  EXPECT_TRUE(box->errorIcon);
  EXPECT_EQ(box->buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
  EXPECT_EQ(ui->Text("Edit_Path"), path);
  EXPECT_TRUE(ui->Enabled("Button_Next"));
  // Where the click put it.
  EXPECT_EQ(ui->FocusedControl(), "Button_Next");
}

INSTANTIATE_TEST_SUITE_P(
    Files, WizardRefusedFileTest,
    ::testing::Values(RefusedCase{"spaces_only", "   "}, RefusedCase{"missing", "no-such-file.kav"},
                      RefusedCase{"not_an_image", "broken.kav"},
                      RefusedCase{"quoted_missing", "no-such-file.kav", "\"", "\""},
                      // Only a pair of quotes goes.
                      RefusedCase{"opening_quote_only", "unit.kav", "\""},
                      RefusedCase{"closing_quote_only", "unit.kav", "", "\""},
                      RefusedCase{"quotes_inside_spaces", "unit.kav", " \"", "\" "}),
    CaseName());

TEST_F(WizardTest, BrowseDialog) {
  Open();
  ui->Click("Button_Next");
  ui->Click("Button_Next");

  const std::optional<WizardDriver::FileDialog> cancelled =
      ui->ClickAnsweringFileDialog("Button1", "");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->fileTypes,
            (std::vector<std::string>{"KAVファームウェア(*.kav)", "すべてのファイル(*.*)"}));
  EXPECT_EQ(cancelled->chosenFileType, "KAVファームウェア(*.kav)");
  // The window system adds nothing to a dialog's title.
  EXPECT_EQ(cancelled->title.find(ApplicationTitle), std::string::npos) << cancelled->title;
  EXPECT_EQ(ui->Text("Edit_Path"), "");
  EXPECT_FALSE(ui->Enabled("Button_Next"));
  // Back where it was, to try again.
  EXPECT_EQ(ui->FocusedControl(), "Button1");

  // A name typed without its extension gets the default one.
  ASSERT_TRUE(ui->ClickAnsweringFileDialog("Button1", dir_.File("unit")));
  EXPECT_EQ(ui->Text("Edit_Path"), imagePath_);
  EXPECT_TRUE(ui->Enabled("Button_Next"));
  EXPECT_EQ(ui->FocusedControl(), "Edit_Path");

  // A path longer than the box shows its file name.
  const std::string longPath = dir_.File(std::string(120, 'k') + ".kav");
  ASSERT_TRUE(WriteBytes(longPath, MakeImageFile(NormalImage("60", 64 * 1024))));
  ASSERT_TRUE(ui->ClickAnsweringFileDialog("Button1", longPath));
  EXPECT_EQ(ui->Text("Edit_Path"), longPath);
  EXPECT_TRUE(ui->ShowsEndOfText("Edit_Path"));
  // Enter from the path box goes on, through the load as 次へ does.
  ASSERT_EQ(ui->FocusedControl(), "Edit_Path");
  ui->PressKey(Key::Enter);
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::StartPage);
}

// A bench in production mode: the file page takes only a job signed by a key it trusts.
class WizardProductionTest : public WizardTest {
 protected:
  WizardProductionTest() {
    jobs_.SetProduction(true);
    const std::string digest = jobs_.WriteImage("kav60.kav", NormalImage("60", 64 * 1024));
    job_ = jobs_.WriteJob("kav60.kavjob", JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest));
  }
  // From the welcome page to the file page with `path` typed, by keyboard.
  void TypeOnFilePage(const std::string& path) {
    Open();
    ui->PressKey(Key::Enter);
    ui->PressKey(Key::Enter);
    ASSERT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
    ui->Type("Edit_Path", path);
  }

  JobBench jobs_;
  ScopedVariable trust_{"KAVFLASH_CONFIG_DIR", jobs_.Trust()};
  std::string job_;
};

TEST_F(WizardProductionTest, AJobIsTakenAndWrittenByKeyboard) {
  TypeOnFilePage(job_);
  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::StartPage);
  ui->PressKey(Key::Enter);
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  ASSERT_TRUE(WaitUntilRunEnds());
  EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
  std::string why;
  EXPECT_TRUE(device_->FlashMatches(jobs_.InRelease("kav60.kav"), &why)) << why;
}

TEST_F(WizardProductionTest, ABareImageOrARefusedJobGetsTheOneErrorBox) {
  const std::string withoutSignature = jobs_.InRelease("unsigned.kavjob");
  std::filesystem::copy_file(job_, withoutSignature);
  const std::string digest = jobs_.WriteImage("kav60.kav", NormalImage("60", 64 * 1024));
  const std::string ofSerials = jobs_.WriteJob(
      "serials.kavjob",
      JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest, ",\"unitPattern\":\"KAV60-.*\""));
  const std::string ofPlaces = jobs_.WriteJob(
      "places.kavjob", JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest,
                                          ",\"unitSerialPlace\":{\"offset\":0,\"length\":8}"));
  TypeOnFilePage(imagePath_);
  for (const std::string& path : {imagePath_, withoutSignature, ofSerials, ofPlaces}) {
    SCOPED_TRACE(path);
    ui->Erase("Edit_Path");
    ui->Type("Edit_Path", path);
    const std::optional<WizardDriver::Box> box = ui->ClickAnsweringBox("Button_Next");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title, "エラー");
    EXPECT_EQ(box->text, "ファームウェアが読み込めません");
    EXPECT_EQ(ui->VisiblePage(), TForm_Main::FilePage);
  }
}

TEST_F(WizardProductionTest, TheDialogOffersJobs) {
  TypeOnFilePage("");
  const std::optional<WizardDriver::FileDialog> dialog =
      ui->ClickAnsweringFileDialog("Button1", "");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->fileTypes, std::vector<std::string>{"KAVジョブ(*.kavjob)"});
}

TEST_F(WizardProductionTest, AUnitWithAnotherVersionThanTheJobsFails) {
  const std::string digest = jobs_.WriteImage("kav60.kav", NormalImage("60", 64 * 1024));
  const std::string job = jobs_.WriteJob(
      "v3.kavjob",
      JobBench::Manifest("KAV60 V3.00", "kav60.kav", digest, ",\"versionAfter\":\"KAV60 V3.00\""));
  TypeOnFilePage(job);
  ui->PressKey(Key::Enter);
  ui->PressKey(Key::Enter);
  ASSERT_TRUE(WaitUntilRunEnds());
  EXPECT_EQ(ui->Text("Label_Complete"), "エラーが発生しました。");
  const std::string body = ui->Text("Label_Complete_Text");
  EXPECT_NE(body.find("エラー内容:更新後のバージョンが指定と異なります"), std::string::npos)
      << body;
}

TEST_F(WizardTest, OutsideProductionModeAJobIsNoImage) {
  JobBench jobs;
  const ScopedVariable trust{"KAVFLASH_CONFIG_DIR", jobs.Trust()};
  const std::string digest = jobs.WriteImage("kav60.kav", NormalImage("60", 64 * 1024));
  const std::string job =
      jobs.WriteJob("kav60.kavjob", JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest));
  Open();
  ui->Click("Button_Next");
  ui->Click("Button_Next");
  ui->Type("Edit_Path", job);
  const std::optional<WizardDriver::Box> box = ui->ClickAnsweringBox("Button_Next");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, "ファームウェアが読み込めません");
}

struct CompletionCase {
  const char* name;
  bool portFails;
  bool silent;
  Cancel cancel;
  bool repeat;
  Outcome outcome;
  // Typed over the port box's text; nullopt leaves "COM1".
  std::optional<std::string> portText = std::nullopt;
  // The error text pinned where this window decides it; else what the worker stored.
  std::string error = {};
};

class WizardCompletionTest : public WizardTest,
                             public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(WizardCompletionTest, ShowsOutcome) {
  const CompletionCase& c = GetParam();
  port_.faults.open = c.portFails;
  // The machine has only the port the row names, so that a port is used exactly as typed.
  port_.SetPath("\\\\.\\" + (c.portText && !c.portText->empty() ? *c.portText : "COM1"));
  sim::SimOptions device = Unit();
  device.silent = c.silent;
  UseDevice(device);
  Open(c.repeat ? std::vector<std::string>{"REPEAT"} : std::vector<std::string>{});
  if (c.portText) {
    ui->Click("Button_Next");
    ui->Erase("ComboBox_ComPort");
    ui->Type("ComboBox_ComPort", *c.portText);
    ui->Click("Button_Prev");
  }
  WalkToStartPage();
  if (HasFatalFailure()) return;
  // Left full by an earlier run: entering the progress page starts it from 0 again.
  Form_Main->SetProgressPosition(100);

  // The worker waits for this thread at its first status line, so nothing below races it.
  ui->Click("Button_Next");
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  EXPECT_EQ(ui->ProgressPosition(), 0);
  EXPECT_FALSE(ui->Enabled("Button_Prev"));
  EXPECT_FALSE(ui->Enabled("Button_Next"));
  EXPECT_EQ(ComPortName, "\\\\.\\" + c.portText.value_or("COM1"));
  switch (c.cancel) {
    case Cancel::Never:
      break;
    case Cancel::AtOnce:
      ui->Click("Button_Cancel");
      EXPECT_TRUE(AbortRequested);
      EXPECT_FALSE(ui->Enabled("Button_Cancel"));
      break;
    case Cancel::WhileProgramming:
      // Each step of the bar waits for this thread, so the cancel comes mid-image.
      ASSERT_TRUE(ui->WaitUntil([this] { return ui->ProgressPosition() > 0; }, WaitMs));
      ui->Click("Button_Cancel");
      break;
    case Cancel::AfterLastExchange:
      ASSERT_TRUE(ui->WaitUntil(
          [this] { return ui->Text("Label_Progress") == "COMポートを閉じています"; }, WaitMs));
      ui->Click("Button_Cancel");
      break;
  }
  ASSERT_TRUE(WaitUntilRunEnds());

  bool nextEnabled = true, backAndCancelEnabled = true;
  switch (c.outcome) {
    case Outcome::Success:
      EXPECT_EQ(ui->Text("Label_Complete"), "ファームウェアの更新を完了しました。");
      EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
      EXPECT_EQ(ui->ProgressPosition(), 100);
      EXPECT_EQ(ui->Text("Label_Progress"), "COMポートを閉じています");
      backAndCancelEnabled = c.repeat;
      break;
    case Outcome::Failure:
      EXPECT_FALSE(ErrorText.empty());
      if (!c.error.empty()) {
        EXPECT_EQ(ErrorText, c.error);
      }
      EXPECT_EQ(ui->Text("Label_Complete"), "エラーが発生しました。");
      EXPECT_EQ(ui->Text("Label_Complete_Text"), FailedBody + ErrorText);
      nextEnabled = c.repeat;
      break;
    case Outcome::Abort:
      EXPECT_EQ(ui->Text("Label_Complete"), "処理が中断されました。");
      EXPECT_EQ(ui->Text("Label_Complete_Text"), AbortBody);
      nextEnabled = c.repeat;
      break;
  }
  EXPECT_TRUE(ui->ShowsWholeText("Label_Complete"));
  EXPECT_EQ(ui->Text("Button_Next"), c.repeat ? "もう1枚書く" : "完了");
  EXPECT_EQ(ui->Enabled("Button_Next"), nextEnabled);
  EXPECT_EQ(ui->Enabled("Button_Prev"), backAndCancelEnabled);
  EXPECT_EQ(ui->Enabled("Button_Cancel"), backAndCancelEnabled);
  EXPECT_EQ(ui->FocusedControl(), nextEnabled ? "Button_Next" : "Button_Prev");

  // "完了" ends the program and "もう1枚書く" leads to the next unit; else the window's own
  // close button or Cancel end it.
  if (nextEnabled) {
    ui->Click("Button_Next");
    EXPECT_EQ(ui->IsOpen(), c.repeat);
  } else if (backAndCancelEnabled) {
    ui->Click("Button_Cancel");
    EXPECT_FALSE(ui->IsOpen());
  } else {
    ui->PressCloseButton();
    EXPECT_FALSE(ui->IsOpen());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, WizardCompletionTest,
    ::testing::Values(
        CompletionCase{"success", false, false, Cancel::Never, false, Outcome::Success},
        CompletionCase{"success_repeat", false, false, Cancel::Never, true, Outcome::Success},
        CompletionCase{"port_fails", true, false, Cancel::Never, false, Outcome::Failure,
                       std::nullopt, PortFailure},
        CompletionCase{"port_fails_repeat", true, false, Cancel::Never, true, Outcome::Failure,
                       std::nullopt, PortFailure},
        CompletionCase{"emptied_port_box", false, false, Cancel::Never, false, Outcome::Failure, "",
                       PortFailure},
        CompletionCase{"typed_port", false, false, Cancel::Never, false, Outcome::Success, "COM12"},
        CompletionCase{"silent_device", false, true, Cancel::Never, false, Outcome::Failure},
        CompletionCase{"cancel_at_once", false, false, Cancel::AtOnce, false, Outcome::Abort},
        CompletionCase{"cancel_while_programming", false, false, Cancel::WhileProgramming, false,
                       Outcome::Abort},
        CompletionCase{"cancel_repeat", false, false, Cancel::WhileProgramming, true,
                       Outcome::Abort},
        CompletionCase{"cancel_after_last_exchange", false, false, Cancel::AfterLastExchange, false,
                       Outcome::Abort},
        CompletionCase{"error_beats_cancel", true, false, Cancel::AtOnce, false, Outcome::Failure,
                       std::nullopt, PortFailure}),
    CaseName());

// Before a run, the close button, Cancel and Esc (which presses Cancel) end the program.
TEST_F(WizardTest, ClosingRefusedOnProgressPageOnly) {
  enum class Closing { CloseButton, Cancel, Escape };
  for (int page = TForm_Main::WelcomePage; page <= TForm_Main::StartPage; ++page) {
    SCOPED_TRACE(page);
    for (const Closing closing : {Closing::CloseButton, Closing::Cancel, Closing::Escape}) {
      Open();
      for (int at = TForm_Main::WelcomePage; at < page; ++at) {
        if (at == TForm_Main::FilePage) ui->Type("Edit_Path", imagePath_);
        ui->Click("Button_Next");
      }
      ASSERT_EQ(ui->VisiblePage(), page);
      switch (closing) {
        case Closing::CloseButton:
          ui->PressCloseButton();
          break;
        case Closing::Cancel:
          ui->Click("Button_Cancel");
          break;
        case Closing::Escape:
          ui->PressKey(Key::Escape);
          break;
      }
      EXPECT_FALSE(ui->IsOpen());
      ui->Destroy();
    }
  }
  Open();
  WalkToStartPage();
  ui->Click("Button_Next");
  ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
  ui->PressCloseButton();
  EXPECT_TRUE(ui->IsOpen());
  ASSERT_TRUE(WaitUntilRunEnds());
  ui->PressCloseButton();
  EXPECT_FALSE(ui->IsOpen());
}

struct AgainCase {
  const char* name;
  bool repeat;
  Outcome first;
  bool viaBack;
};

class WizardAgainTest : public WizardTest, public ::testing::WithParamInterface<AgainCase> {};

// Back, or "もう1枚書く" in repeat mode, lead to the start page; Next there runs again with
// the same image and port.
TEST_P(WizardAgainTest, StartPageAndNextRun) {
  const AgainCase& c = GetParam();
  port_.faults.open = c.first == Outcome::Failure;
  Open(c.repeat ? std::vector<std::string>{"REPEAT"} : std::vector<std::string>{});
  WalkToStartPage();
  if (HasFatalFailure()) return;
  ui->Click("Button_Next");
  if (c.first == Outcome::Abort) ui->Click("Button_Cancel");
  ASSERT_TRUE(WaitUntilRunEnds());
  EXPECT_EQ(UpdateFailed, c.first == Outcome::Failure);

  ui->Click(c.viaBack ? "Button_Prev" : "Button_Next");
  EXPECT_EQ(ui->VisiblePage(), TForm_Main::StartPage);
  EXPECT_EQ(ui->Text("Button_Next"), NextCaption);
  EXPECT_TRUE(ui->Enabled("Button_Prev"));
  EXPECT_TRUE(ui->Enabled("Button_Next"));
  EXPECT_TRUE(ui->Enabled("Button_Cancel"));

  // The same image, on a fresh unit.
  port_.faults.open = false;
  UseDevice(Unit());
  RunFromStartPage();
  EXPECT_FALSE(UpdateFailed);
  EXPECT_FALSE(AbortRequested);
  EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
  std::string why;
  EXPECT_TRUE(device_->FlashMatches(imagePath_, &why)) << why;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WizardAgainTest,
    ::testing::Values(AgainCase{"failed_back", false, Outcome::Failure, true},
                      AgainCase{"cancelled_back", false, Outcome::Abort, true},
                      AgainCase{"repeat_back", true, Outcome::Success, true},
                      AgainCase{"repeat_next_unit", true, Outcome::Success, false},
                      AgainCase{"repeat_failed_next_unit", true, Outcome::Failure, false},
                      AgainCase{"repeat_cancelled_next_unit", true, Outcome::Abort, false}),
    CaseName());

struct PlaceCase {
  const char* name;
  std::optional<std::string> setting;
  RecordPlace place;
};

class RecordPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(RecordPlaceTest, ReadsTheSetting) {
  EXPECT_EQ(RecordPlaceOf(GetParam().setting), GetParam().place);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, RecordPlaceTest,
    ::testing::Values(
        PlaceCase{"unset", std::nullopt, {false, ""}}, PlaceCase{"empty", "", {false, ""}},
        PlaceCase{"off", "off", {true, ""}}, PlaceCase{"capitals", "OFF", {true, ""}},
        PlaceCase{"mixed_case", "Off", {true, ""}},
        // A file of that name; "./off" names a file called off.
        PlaceCase{"longer_word", "offline", {false, "offline"}},
        PlaceCase{"spaced", " off", {false, " off"}},
        PlaceCase{"file", "C:\\bench\\units.sqlite", {false, "C:\\bench\\units.sqlite"}},
        PlaceCase{"server", "postgresql://kav@db/bench", {false, "postgresql://kav@db/bench"}}),
    CaseName());

// The wizard's record, kept in the test's own folder: the default record file is looked for
// there too (XDG_DATA_HOME), and so are the record writers' spools and locks.
class WizardRecordTest : public WizardTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // The spools' folder is in the user's LocalAppData, which only Wine's prefix of the test
    // run may have written into.
    if (!testsupport::RunningUnderWine())
      GTEST_SKIP() << "would write into this user's LocalAppData";
#endif
  }

  // The rows the record at `where` (empty: the default file) holds, as kavflash records
  // lists them.
  static std::vector<UnitRecord> Rows(const std::string& where) {
    const Result<RecordsRead> read = ReadRecords(where, {});
    EXPECT_TRUE(IsOk(read));
    return read ? read->rows : std::vector<UnitRecord>{};
  }

  // The rows that wait in the spools for the record file at `where`.
  static std::vector<UnitRecord> Spooled(const std::string& where) {
    std::vector<UnitRecord> rows;
    for (const records::SpooledRow& spooled :
         records::SpoolFolder(host::PathOfUtf8(SpoolFolder()), {})
             .Waiting(records::SqliteStore::IdentityOf(where))) {
      rows.push_back(spooled.row);
    }
    return rows;
  }

  ScopedVariable data_{"XDG_DATA_HOME", dir_.Path().string()};
};

struct RecordedUnit {
  const char* outcome;
  bool silent;
  bool cancel;
  std::string versionBefore;
  std::string versionAfter;
  std::string model;
  std::int64_t blocks;
};

// Every unit run on the progress page is a row, whatever its outcome, with the same fields as
// kavflash's: here three in one session of repeat mode.
TEST_F(WizardRecordTest, RecordsEveryUnitItRuns) {
  const std::string file = dir_.File("bench.sqlite");
  record_.Set(file);
  const RecordedUnit units[] = {
      {"success", false, false, "KAV60 V1.00", "KAV60 V2.00 テスト", "KAV60", 256},
      {"failed", true, false, "", "", "", 0},
      {"cancelled", false, true, "", "", "", 0},
  };
  Open({"REPEAT"});
  WalkToStartPage();
  if (HasFatalFailure()) return;
  std::map<std::string, std::string> errors;
  for (const RecordedUnit& unit : units) {
    sim::SimOptions device = Unit();
    device.silent = unit.silent;
    UseDevice(device);
    ui->Click("Button_Next");
    ASSERT_EQ(ui->VisiblePage(), TForm_Main::ProgressPage);
    // The worker waits for this thread at its first status line: the run stops before it
    // has seen the device.
    if (unit.cancel) ui->Click("Button_Cancel");
    ASSERT_TRUE(WaitUntilRunEnds());
    errors[unit.outcome] = ErrorText;
    // もう1枚書く
    ui->Click("Button_Next");
  }
  ui->Destroy();

  const std::vector<std::uint8_t> image = MakeImageFile(NormalImage("60", 64 * 1024));
  const std::vector<UnitRecord> rows = Rows(file);
  ASSERT_EQ(rows.size(), std::size(units));
  for (const RecordedUnit& unit : units) {
    SCOPED_TRACE(unit.outcome);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const UnitRecord& r) { return r.outcome == unit.outcome; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->port, "COM1");
    EXPECT_EQ(row->device, host::DeviceOf("COM1"));
    EXPECT_EQ(row->imageFile, imagePath_);
    EXPECT_EQ(row->imageSize, static_cast<std::int64_t>(image.size()));
    EXPECT_EQ(row->imageSha256, Sha256Hex(image.data(), image.size()));
    EXPECT_EQ(row->imageType, "normal");
    EXPECT_EQ(row->imageModel, "KAV60");
    EXPECT_EQ(row->imageBase, "0x0EA000");
    EXPECT_EQ(row->model, unit.model);
    EXPECT_EQ(row->versionBefore, unit.versionBefore);
    EXPECT_EQ(row->versionAfter, unit.versionAfter);
    EXPECT_EQ(row->error, errors[unit.outcome]);
    EXPECT_EQ(row->blocks, unit.blocks);
    EXPECT_EQ(row->missedAcks, 0);
    EXPECT_EQ(row->pid, host::CurrentProcessId());
    EXPECT_EQ(row->programVersion, KavVersion);
    EXPECT_FALSE(row->startedAt.empty());
    EXPECT_FALSE(row->endedAt.empty()) << "a unit whose result came has ended";
  }
  EXPECT_FALSE(errors["failed"].empty());
}

enum class RowIn { Nowhere, DefaultFile, TheSetting, Spool };

struct RecordIntoCase {
  const char* name;
  // As the variable holds it; with `inTestFolder`, a file name in the test's folder.
  std::optional<std::string> setting;
  bool inTestFolder;
  RowIn rowIn;
};

class WizardRecordIntoTest : public WizardRecordTest,
                             public ::testing::WithParamInterface<RecordIntoCase> {};

// Where a unit goes as KAVUPDATE_RECORD says; a store that cannot be used changes nothing
// the operator sees.
TEST_P(WizardRecordIntoTest, KeepsTheUnitWhereTheSettingSays) {
  const RecordIntoCase& c = GetParam();
#ifdef _WIN32
  if (c.rowIn == RowIn::DefaultFile) {
    GTEST_SKIP() << "the default record file is in this user's LocalAppData";
  }
#endif
  // Below a plain file no record file can be made.
  ASSERT_TRUE(WriteBytes(dir_.File("plain"), {'x'}));
  const std::optional<std::string> setting =
      c.setting && c.inTestFolder ? std::optional(dir_.File(*c.setting)) : c.setting;
  record_.Set(setting);
  Open();
  WalkToStartPage();
  if (HasFatalFailure()) return;
  RunFromStartPage();
  EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
  ui->Destroy();

  const std::string defaultFile = DefaultRecordFile();
  switch (c.rowIn) {
    case RowIn::Nowhere:
#ifndef _WIN32
      // Not even a spool. (On Windows the data folder is the user's, which others write.)
      EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "kavflash"));
#endif
      return;
    case RowIn::DefaultFile:
      ASSERT_EQ(Rows("").size(), 1u);
      EXPECT_EQ(Rows("")[0].outcome, "success");
      return;
    case RowIn::TheSetting:
      ASSERT_EQ(Rows(*setting).size(), 1u);
      EXPECT_EQ(Rows(*setting)[0].outcome, "success");
      EXPECT_FALSE(std::filesystem::exists(defaultFile));
      return;
    case RowIn::Spool:
      // Kept for the next program that can open the file, which delivers it.
      // Each state of the unit, its outcome last.
      ASSERT_FALSE(Spooled(*setting).empty());
      EXPECT_EQ(Spooled(*setting).back().outcome, "success");
      EXPECT_FALSE(std::filesystem::exists(defaultFile));
      return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WizardRecordIntoTest,
    ::testing::Values(RecordIntoCase{"unset", std::nullopt, false, RowIn::DefaultFile},
                      RecordIntoCase{"empty", "", false, RowIn::DefaultFile},
                      RecordIntoCase{"off", "off", false, RowIn::Nowhere},
                      RecordIntoCase{"off_in_capitals", "OFF", false, RowIn::Nowhere},
                      RecordIntoCase{"named_file", "units of bench 2.sqlite", true,
                                     RowIn::TheSetting},
                      RecordIntoCase{"unusable", "plain/units.sqlite", true, RowIn::Spool}),
    CaseName());

// A unit whose record neither the record file nor the spool can take is told in the window,
// once it has ended; one that the spool keeps is not.
TEST_F(WizardRecordTest, AUnitThatCannotBeRecordedAtAllIsToldInTheWindow) {
  ASSERT_TRUE(WriteBytes(dir_.File("plain"), {'x'}));
  for (const bool spoolBlocked : {false, true}) {
    SCOPED_TRACE(spoolBlocked ? "spool blocked" : "spool free");
#ifdef _WIN32
    // There the spools are in the user's LocalAppData, which no variable moves.
    if (spoolBlocked) GTEST_SKIP() << "the spools' folder cannot be blocked for the test alone";
#endif
    // The spools' folder is below the data folder, where a file may stand in its way.
    const TempDir data;
    if (spoolBlocked) {
      ASSERT_TRUE(WriteBytes(data.File("kavflash"), {'x'}));
    }
    const ScopedVariable inData{"XDG_DATA_HOME", data.Path().string()};
    record_.Set(dir_.File("plain/units.sqlite"));
    Open();
    WalkToStartPage();
    if (HasFatalFailure()) return;
    const std::optional<WizardDriver::Box> box = ui->AnsweringBox([&] {
      ui->Click("Button_Next");
      EXPECT_TRUE(WaitUntilRunEnds());
    });
    EXPECT_EQ(ui->Text("Label_Complete_Text"), SuccessBody);
    ASSERT_EQ(box.has_value(), spoolBlocked);
    if (box) {
      EXPECT_EQ(box->title, "エラー");
      EXPECT_EQ(
          box->text,
          "この台の記録を保存できませんでした。記録の保存先とディスクの空きを確認してください。");
      EXPECT_TRUE(box->errorIcon);
    }
    ui->Destroy();
  }
}

// One whole run on a real port, where a test script serves a simulated device:
// KAV_TEST_WIZARD_PORT names the port box's text and KAV_TEST_WIZARD_IMAGE the image the
// device is checked against afterwards. The unit is recorded, as an operator's is, into a
// file of the test's own.
TEST(WizardOnRealPort, UpdatesTheUnit) {
  // Copies: setting a variable may move the environment's strings (msvcrt rebuilds them).
  const std::optional<std::string> port = host::EnvironmentVariable("KAV_TEST_WIZARD_PORT");
  const std::optional<std::string> image = host::EnvironmentVariable("KAV_TEST_WIZARD_IMAGE");
  if (!port || !image) {
    GTEST_SKIP() << "KAV_TEST_WIZARD_PORT and KAV_TEST_WIZARD_IMAGE are not set: no device line";
  }
  ResetCommState();
  ResetMainState();
  ResetComState();
  const TempDir dir;
  const std::string records = dir.File("units.sqlite");
  const ScopedVariable record(RecordVariable, records);
  const std::unique_ptr<WizardDriver> ui = MakeWizardDriver();
  InstallMainThread(&ui->MainThread());
  ui->Open({}, {});
  ui->Click("Button_Next");
  ui->Erase("ComboBox_ComPort");
  ui->Type("ComboBox_ComPort", *port);
  ui->Click("Button_Next");
  ui->Type("Edit_Path", *image);
  ui->Click("Button_Next");
  ui->Click("Button_Next");
  const bool ended = ui->WaitUntil([&] { return ui->VisiblePage() == TForm_Main::CompletionPage; },
                                   10 * 60 * 1000);
  if (!ended) {
    ADD_FAILURE() << "the run did not end: " << ui->Text("Label_Progress");
    AbortRequested = true;
    ui->WaitUntil([&] { return !CommThread || CommThread->Finished(); }, 60 * 1000);
  } else {
    EXPECT_EQ(ui->Text("Label_Complete"), "ファームウェアの更新を完了しました。")
        << ui->Text("Label_Complete_Text");
  }
  CommThread.reset();
  ui->Destroy();
  Form_Main = nullptr;
  InstallMainThread(nullptr);

  const Result<RecordsRead> read = ReadRecords(records, {});
  ASSERT_TRUE(IsOk(read));
  const std::vector<UnitRecord>& rows = read->rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].outcome, "success");
  EXPECT_EQ(rows[0].port, *port);
  EXPECT_EQ(rows[0].imageFile, *image);
  EXPECT_TRUE(rows[0].versionAfter.starts_with("KAV60 V2.00")) << rows[0].versionAfter;
}
