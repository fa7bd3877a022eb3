/*
 * Drives the wizard window with mouse clicks and key presses while its worker updates a simulated
 * device through a fake port. Global state and the port are prepared before a test, the test opens
 * its own window, and the cleanup waits for the worker before taking the pieces apart. The worker
 * hands its status to this thread, so a run advances only while the test lets the event loop turn.
 * Modal boxes are answered from a timer, and the functions ending in _data supply the rows for the
 * test they are named after.
 */
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "platform/FakePort.h"
#include "serial/ComPort.h"
#include "sim/SimDevice.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"
#include "ui/Main.h"
#include "ui/QtMainThread.h"
#include "update/CommState.h"
#include "update/MainState.h"
#include "worker/Comm.h"

namespace {

const QString Title = QStringLiteral("KAVファームウェア更新プログラム ver1.9");
const QString NextCaption = QStringLiteral("次へ(&N) >");
const QString FailedBody = QStringLiteral(
    "ファームウェア更新処理が失敗しました。このKAVはファームウェアが正しく書き込まれていません。"
    "ファームウェアをもう一度更新する場合は、[戻る]をクリックしてください。\n\nエラー内容:");
const QString AbortBody = QStringLiteral(
    "ファームウェア更新処理が中断されました。このKAVはファームウェアが正しく書き込まれていません"
    "。ファームウェアをもう一度更新する場合は、[戻る]をクリックしてください。");
// The version line of Unit(), decoded.
const QString SuccessBody = QStringLiteral(
    "更新後の Version は KAV60 V2.00 テスト "
    "です。\n\nシリアルケーブルを外し、KAVの電源を切ってください。");

// A healthy unit whose new firmware names itself partly in code page 932.
sim::SimOptions Unit() {
  sim::SimOptions options;
  // Two bytes make one character here, so these six must come out as the three characters after
  // "V2.00" in SuccessBody.
  options.newVersionLine = "KAV60 V2.00 \x83\x65\x83\x58\x83\x67";
  return options;
}

// AtOnce clicks Cancel as soon as the progress page is open, WhileProgramming at the first
// progress value above 0.
enum class Cancel { Never, AtOnce, WhileProgramming };
enum class Outcome { Success, Failure, Abort };

// What a wait may take at most; the worker itself finishes in milliseconds.
constexpr int WaitMs = 10000;

}  // namespace

// The data tables carry these enums in QVariant, which needs them declared as meta types. The
// macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Cancel)
Q_DECLARE_METATYPE(Outcome)

// The wizard against a simulated device behind the fake port, on its virtual clock.
class WizardTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls init and cleanup around each test function, and again for each row of its data,
  // so no row sees the window or device of another.
  void init();
  void cleanup();

  void layoutAndStart();
  void keyboardOrder();
  void repeatModeFromFirstArgument_data();
  void repeatModeFromFirstArgument();
  void nextFollowsPathBox();
  void refusedFileShowsErrorBox_data();
  void refusedFileShowsErrorBox();
  void browseDialog();
  void completionPage_data();
  void completionPage();
  void closingRefusedOnProgressPageOnly();
  void backToStartAndRunAgain_data();
  void backToStartAndRunAgain();

 private:
  // The window belongs to form_; the reference holds until cleanup or the next Open.
  TForm_Main& Open(const QStringList& arguments = {});
  void UseDevice(const sim::SimOptions& options);
  int Page() const { return form_->PageControl1->currentIndex(); }
  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // From the welcome page to the start page with a good image in the path box.
  void WalkToStartPage();
  // Answers the next modal box of type Box once it shows; `answer` must close it.
  template <typename Box>
  void WhenShown(std::function<void(Box*)> answer);
  // False when the completion page has not come up within WaitMs.
  bool WaitUntilRunEnds();

  std::unique_ptr<TempDir> dir_;
  std::string imagePath_;
  std::unique_ptr<platform::FakePort> port_;
  // Optional, so that UseDevice can put a fresh unit on the line in the middle of a test.
  std::optional<sim::SimDevice> device_;
  std::unique_ptr<TForm_Main> form_;
  // Lives as long as the test object; init installs it and cleanup takes it out again.
  TQtMainThread mainThread_;
};

void WizardTest::init() {
  // These states are global to the process, so what an earlier test left in them would reach the
  // next one.
  ResetCommState();
  ResetMainState();
  ResetComState();
  dir_ = std::make_unique<TempDir>();
  imagePath_ = dir_->File("unit.kav");
  QVERIFY(WriteBytes(imagePath_, MakeImageFile(NormalImage("60", 1024))));
  port_ = std::make_unique<platform::FakePort>();
  // Needs port_, to which it attaches the device.
  UseDevice(Unit());
  platform::InstallPlatform(port_.get());
  InstallMainThread(&mainThread_);
}

void WizardTest::cleanup() {
  // A worker still running waits for this thread; joining it now would never return.
  if (!QTest::qWaitFor([] { return !CommThread || CommThread->Finished(); }, WaitMs)) {
    qFatal("the worker of the last run did not end");
  }
  // The order matters from here on: the worker is joined while the window and port still exist,
  // and the global pointers are cleared before the objects they point at are destroyed.
  CommThread.reset();
  Form_Main = nullptr;
  form_.reset();
  InstallMainThread(nullptr);
  platform::InstallPlatform(nullptr);
  device_.reset();
  port_.reset();
  dir_.reset();
  // Hidden windows count too. One left behind could be taken by WhenShown in a later test for the
  // box it waits for.
  QCOMPARE(QApplication::topLevelWidgets().size(), 0);
}

TForm_Main& WizardTest::Open(const QStringList& arguments) {
  // The program name takes index 0, as in a real argument list, so the test's own arguments begin
  // at index 1.
  form_ = std::make_unique<TForm_Main>(QStringList{QStringLiteral("kavupdate")} + arguments);
  Form_Main = form_.get();
  form_->show();
  return *form_;
}

void WizardTest::UseDevice(const sim::SimOptions& options) {
  // Destroys the earlier device along with its flash, so no worker may still be talking to it. The
  // port is then attached to the new one.
  device_.emplace(options);
  port_->AttachPeer(&*device_);
}

// A failed QCOMPARE returns from this helper but not from the test, so callers check
// currentTestFailed() afterwards.
void WizardTest::WalkToStartPage() {
  TForm_Main& form = *form_;
  Click(form.Button_Next);
  Click(form.Button_Next);
  QCOMPARE(Page(), TForm_Main::FilePage);
  // Typing adds to what the box already holds, so this counts on a window whose path box is still
  // empty.
  QTest::keyClicks(form.Edit_Path, QString::fromStdString(imagePath_));
  Click(form.Button_Next);
  QCOMPARE(Page(), TForm_Main::StartPage);
}

template <typename Box>
void WizardTest::WhenShown(std::function<void(Box*)> answer) {
  // Start this before the click that opens the box: that click does not return until the box is
  // closed, and meanwhile the timer fires inside the box's own event loop. With the form as
  // parent, a timer that never found its box goes away with the window.
  auto* poll = new QTimer(form_.get());
  poll->setInterval(5);
  connect(poll, &QTimer::timeout, poll, [poll, answer, tries = 0]() mutable {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<Box*>(widget); box && box->isVisible()) {
        // The running lambda belongs to this timer's connection, so the timer is deleted later,
        // not here. Stopping it first keeps the box from being answered twice.
        poll->deleteLater();
        poll->stop();
        answer(box);
        return;
      }
    }
    // Never hang in a modal loop that nobody answers.
    if (++tries > WaitMs / 5) {
      // WaitMs / 5 is 2000 polls of 5 ms, about ten seconds. Closing the modal widget lets the
      // blocked click return, and the test then fails on the values its answer never filled in.
      poll->stop();
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    }
  });
  poll->start();
}

bool WizardTest::WaitUntilRunEnds() {
  // qWaitFor processes events while it waits, which is what lets the worker's calls reach this
  // thread; a plain sleep would hold up the worker.
  return QTest::qWaitFor([this] { return Page() == TForm_Main::CompletionPage; }, WaitMs);
}

void WizardTest::layoutAndStart() {
  TForm_Main& form = Open();
  QCOMPARE(form.objectName(), QStringLiteral("Form_Main"));
  QCOMPARE(form.windowTitle(), Title);
  QCOMPARE(form.size(), QSize(513, 272));
  // Equal minimum and maximum sizes mean that the window cannot be resized.
  QCOMPARE(form.minimumSize(), form.maximumSize());
  QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
  QCOMPARE(form.font().pixelSize(), 12);

  // Geometry is relative to the parent widget, which is why several entries start at 0, 0. A width
  // of -1 marks a widget sized to its text: its position is pinned, but its size depends on the
  // font.
  const struct {
    const char* name;
    QRect geometry;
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
      {"Label1", {24, 8, -1, -1}},
      {"Label10", {24, 88, -1, -1}},
      {"Label2", {24, 8, -1, -1}},
      {"Label4", {64, 68, -1, -1}},
      {"Label11", {24, 112, -1, -1}},
      {"Label5", {24, 8, -1, -1}},
      {"Label6", {24, 36, -1, -1}},
      {"Label12", {24, 104, -1, -1}},
      {"Label7", {24, 8, -1, -1}},
      {"Label14", {24, 80, -1, -1}},
      {"Label8", {24, 8, -1, -1}},
      {"Label_Complete", {24, 8, -1, -1}},
  };
  for (const auto& expected : placed) {
    // The search goes through all levels of children by object name, so the table pins the names
    // as well as the places.
    const auto* widget = form.findChild<QWidget*>(QString::fromLatin1(expected.name));
    QVERIFY2(widget, expected.name);
    if (expected.geometry.width() < 0) {
      // Sized to its text: the whole text fits.
      QCOMPARE(widget->pos(), expected.geometry.topLeft());
      QVERIFY2(widget->width() >= widget->sizeHint().width(), expected.name);
    } else {
      QCOMPARE(widget->geometry(), expected.geometry);
    }
  }
  // Indexes start at 0 and names at 1: page 0 is TabSheet1, page 5 is TabSheet6.
  for (int page = 0; page < 6; ++page) {
    QCOMPARE(form.PageControl1->widget(page)->objectName(),
             QStringLiteral("TabSheet%1").arg(page + 1));
  }
  QCOMPARE(form.Image1->pixmap().size(), QSize(143, 223));
  // A label's shortcut key moves the focus to its buddy.
  QCOMPARE(form.Label4->buddy(), form.ComboBox_ComPort);
  QCOMPARE(form.Label6->buddy(), form.Edit_Path);
  QVERIFY(form.Label3->wordWrap() && form.Label13->wordWrap() &&
          form.Label_Complete_Text->wordWrap());
  // The mask drops the vertical part of the alignment, which is not pinned here.
  QCOMPARE(form.Label_Progress->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

  QCOMPARE(Page(), TForm_Main::WelcomePage);
  QVERIFY(!form.Button_Prev->isEnabled());
  QVERIFY(form.Button_Next->isEnabled() && form.Button_Cancel->isEnabled());
  QCOMPARE(form.Button_Prev->text(), QStringLiteral("< 戻る(&B)"));
  QCOMPARE(form.Button_Next->text(), NextCaption);
  QCOMPARE(form.Button_Cancel->text(), QStringLiteral("キャンセル"));
  QVERIFY(form.ComboBox_ComPort->isEditable());
  QCOMPARE(form.ComboBox_ComPort->count(), 9);
  QCOMPARE(form.ComboBox_ComPort->itemText(8), QStringLiteral("COM9"));
  QCOMPARE(form.ComboBox_ComPort->currentText(), QStringLiteral("COM1"));
  QVERIFY(form.Edit_Path->text().isEmpty());
  QCOMPARE(form.ProgressBar->minimum(), 0);
  QCOMPARE(form.ProgressBar->maximum(), 100);
}

void WizardTest::keyboardOrder() {
  TForm_Main& form = Open();
  const QList<QWidget*> stops = {form.ComboBox_ComPort, form.Edit_Path,   form.Button1,
                                 form.Button_Prev,      form.Button_Next, form.Button_Cancel};
  QList<QWidget*> order;
  // The focus chain is a ring that also holds widgets Tab does not stop at. The walk starts behind
  // the form, ends when it comes round to it, and keeps just the listed stops in the order met.
  for (QWidget* widget = form.nextInFocusChain(); widget != &form;
       widget = widget->nextInFocusChain()) {
    if (stops.contains(widget)) order.append(widget);
  }
  QCOMPARE(order, stops);
}

// The mode needs the exact word REPEAT as the first argument: another case, a longer word or a
// later position leaves it off.
void WizardTest::repeatModeFromFirstArgument_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<bool>("repeat");
  QTest::newRow("none") << QStringList{} << false;
  QTest::newRow("REPEAT") << QStringList{"REPEAT"} << true;
  QTest::newRow("lower case") << QStringList{"repeat"} << false;
  QTest::newRow("longer word") << QStringList{"REPEAT2"} << false;
  QTest::newRow("second parameter") << QStringList{"x", "REPEAT"} << false;
}

void WizardTest::repeatModeFromFirstArgument() {
  QFETCH(QStringList, arguments);
  QFETCH(bool, repeat);
  QCOMPARE(Open(arguments).FRepeatMode, repeat);
}

void WizardTest::nextFollowsPathBox() {
  TForm_Main& form = Open();
  Click(form.Button_Next);
  QVERIFY(form.Button_Prev->isEnabled());
  Click(form.Button_Next);
  QCOMPARE(Page(), TForm_Main::FilePage);
  QVERIFY(!form.Button_Next->isEnabled());
  // One space is enough: Next follows whether the box is empty, not whether the path is any good.
  // Such a path is refused later, when Next is clicked.
  QTest::keyClick(form.Edit_Path, Qt::Key_Space);
  QVERIFY(form.Button_Next->isEnabled());
  QTest::keyClick(form.Edit_Path, Qt::Key_Backspace);
  QVERIFY(!form.Button_Next->isEnabled());
  // Back and forth keeps the rule: the port page always lets Next go on.
  Click(form.Button_Prev);
  QCOMPARE(Page(), TForm_Main::PortPage);
  QVERIFY(form.Button_Next->isEnabled());
  Click(form.Button_Next);
  QVERIFY(!form.Button_Next->isEnabled());
}

void WizardTest::refusedFileShowsErrorBox_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("spaces only") << QStringLiteral("   ");
  QTest::newRow("missing file") << QStringLiteral("no-such-file.kav");
  QTest::newRow("not an image") << QStringLiteral("broken.kav");
}

void WizardTest::refusedFileShowsErrorBox() {
  QFETCH(QString, path);
  // Nine bytes that can be read but are no firmware image, so this row gets past opening the file,
  // unlike the missing one.
  QVERIFY(WriteBytes(dir_->File("broken.kav"), {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm'}));
  // The row of spaces must reach the window unchanged; the other names are placed in the test's
  // own directory.
  if (!path.trimmed().isEmpty()) path = QString::fromStdString(dir_->File(path.toStdString()));
  TForm_Main& form = Open();
  Click(form.Button_Next);
  Click(form.Button_Next);
  form.Edit_Path->setText(path);

  // Filled in by the answer below while the box is open, and compared after the click has
  // returned.
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  qsizetype buttons = 0;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    buttons = box->buttons().size();
    box->button(QMessageBox::Ok)->click();
  });
  Click(form.Button_Next);
  QCOMPARE(title, QStringLiteral("エラー"));
  QCOMPARE(text, QStringLiteral("ファームウェアが読み込めません"));
  QCOMPARE(icon, QMessageBox::Critical);
  QCOMPARE(buttons, 1);
  // A refusal stays on the file page and keeps the path, so the user can correct it and try again.
  QCOMPARE(Page(), TForm_Main::FilePage);
  QCOMPARE(form.Edit_Path->text(), path);
  QVERIFY(form.Button_Next->isEnabled());
}

void WizardTest::browseDialog() {
  TForm_Main& form = Open();
  Click(form.Button_Next);
  Click(form.Button_Next);

  QStringList filters;
  QString suffix;
  // First round: the dialog is dismissed, which must leave the path box empty and Next disabled.
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    QCOMPARE(dialog->objectName(), QStringLiteral("OpenDialog1"));
    filters = dialog->nameFilters();
    suffix = dialog->defaultSuffix();
    dialog->reject();
  });
  Click(form.Button1);
  QCOMPARE(filters, (QStringList{QStringLiteral("KAVファームウェア(*.kav) (*.KAV *.kav)"),
                                 QStringLiteral("すべてのファイル(*.*) (*)")}));
  QCOMPARE(suffix, QStringLiteral("kav"));
  QVERIFY(form.Edit_Path->text().isEmpty());
  QVERIFY(!form.Button_Next->isEnabled());

  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    dialog->setDirectory(QString::fromStdString(dir_->Path().string()));
    dialog->selectFile(QStringLiteral("unit.kav"));
    // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
  });
  Click(form.Button1);
  QCOMPARE(form.Edit_Path->text(), QString::fromStdString(imagePath_));
  QVERIFY(form.Button_Next->isEnabled());
}

void WizardTest::completionPage_data() {
  QTest::addColumn<bool>("portFails");
  QTest::addColumn<bool>("silent");
  QTest::addColumn<Cancel>("cancel");
  QTest::addColumn<bool>("repeat");
  QTest::addColumn<Outcome>("outcome");
  // The error text pinned where this window decides it; else what the worker stored.
  QTest::addColumn<QString>("error");

  QTest::newRow("success") << false << false << Cancel::Never << false << Outcome::Success
                           << QString();
  QTest::newRow("success, repeat")
      << false << false << Cancel::Never << true << Outcome::Success << QString();
  QTest::newRow("port fails") << true << false << Cancel::Never << false << Outcome::Failure
                              << QStringLiteral("COMポートが開けません");
  QTest::newRow("port fails, repeat") << true << false << Cancel::Never << true << Outcome::Failure
                                      << QStringLiteral("COMポートが開けません");
  // The worker chooses the error text here, so the row leaves it empty and the test asks just for
  // some text that the page repeats.
  QTest::newRow("silent device") << false << true << Cancel::Never << false << Outcome::Failure
                                 << QString();
  QTest::newRow("cancel at once") << false << false << Cancel::AtOnce << false << Outcome::Abort
                                  << QString();
  QTest::newRow("cancel while programming")
      << false << false << Cancel::WhileProgramming << false << Outcome::Abort << QString();
  QTest::newRow("cancel, repeat") << false << false << Cancel::WhileProgramming << true
                                  << Outcome::Abort << QString();
  // Both happen in one run: the port cannot be opened and Cancel is clicked. The page must report
  // the error, not the abort.
  QTest::newRow("error beats cancel")
      << true << false << Cancel::AtOnce << false << Outcome::Failure
      << QStringLiteral("COMポートが開けません");
}

void WizardTest::completionPage() {
  QFETCH(bool, portFails);
  QFETCH(bool, silent);
  QFETCH(Cancel, cancel);
  QFETCH(bool, repeat);
  QFETCH(Outcome, outcome);
  QFETCH(QString, error);
  port_->faults.open = portFails;
  sim::SimOptions device = Unit();
  device.silent = silent;
  // Takes the place of the healthy unit from init before the run starts.
  UseDevice(device);
  TForm_Main& form = Open(repeat ? QStringList{"REPEAT"} : QStringList{});
  WalkToStartPage();
  QVERIFY(!QTest::currentTestFailed());
  // Left full by an earlier run: entering the progress page starts it from 0 again.
  form.SetProgressPosition(100);
  // Connected after the bar was set to 100, or that change would already click Cancel on the start
  // page. Going back to 0 on the progress page signals too, hence the test for a value above 0.
  // The first click disables the button, so later values do not click again.
  if (cancel == Cancel::WhileProgramming) {
    connect(form.ProgressBar, &QProgressBar::valueChanged, &form, [&form](int value) {
      if (value > 0 && form.Button_Cancel->isEnabled())
        QTest::mouseClick(form.Button_Cancel, Qt::LeftButton);
    });
  }

  // The worker waits for this thread at its first status line, so nothing below races it.
  Click(form.Button_Next);
  QCOMPARE(Page(), TForm_Main::ProgressPage);
  QCOMPARE(form.ProgressBar->value(), 0);
  QVERIFY(!form.Button_Prev->isEnabled() && !form.Button_Next->isEnabled());
  // The port box still shows its default COM1, which the window turns into a Windows device path.
  QCOMPARE(ComPortName, std::string("\\\\.\\COM1"));
  if (cancel == Cancel::AtOnce) {
    Click(form.Button_Cancel);
    // Checked before the event loop turns again, so the click itself must have set the flag.
    QVERIFY(AbortRequested);
    QVERIFY(!form.Button_Cancel->isEnabled());
  }
  QVERIFY(WaitUntilRunEnds());

  const QString doneCaption = repeat ? QStringLiteral("もう1枚書く") : QStringLiteral("完了");
  // In repeat mode all three buttons are enabled after any outcome. Without it, a success leaves
  // just Next, to finish, while a failure or abort leaves Back and Cancel.
  bool nextEnabled = true, backAndCancelEnabled = true;
  switch (outcome) {
    case Outcome::Success:
      QCOMPARE(form.Label_Complete->text(), QStringLiteral("ファームウェアの更新を完了しました。"));
      QCOMPARE(form.Label_Complete_Text->text(), SuccessBody);
      QCOMPARE(form.ProgressBar->value(), 100);
      // The last status line stays on the label, and it is the one about closing the port.
      QCOMPARE(form.Label_Progress->text(), QStringLiteral("COMポートを閉じています"));
      backAndCancelEnabled = repeat;
      break;
    case Outcome::Failure:
      QVERIFY(!ErrorText.empty());
      // An empty expectation means that the row does not pin the text; the page must still show
      // whatever ErrorText holds.
      if (!error.isEmpty()) QCOMPARE(QString::fromStdString(ErrorText), error);
      QCOMPARE(form.Label_Complete->text(), QStringLiteral("エラーが発生しました。"));
      QCOMPARE(form.Label_Complete_Text->text(), FailedBody + QString::fromStdString(ErrorText));
      nextEnabled = repeat;
      break;
    case Outcome::Abort:
      QCOMPARE(form.Label_Complete->text(), QStringLiteral("処理が中断されました。"));
      QCOMPARE(form.Label_Complete_Text->text(), AbortBody);
      nextEnabled = repeat;
      break;
  }
  QCOMPARE(form.Button_Next->text(), doneCaption);
  QCOMPARE(form.Button_Next->isEnabled(), nextEnabled);
  QCOMPARE(form.Button_Prev->isEnabled(), backAndCancelEnabled);
  QCOMPARE(form.Button_Cancel->isEnabled(), backAndCancelEnabled);

  // "完了" ends the program; "もう1枚書く" leads to the next unit.
  if (nextEnabled) {
    Click(form.Button_Next);
    QCOMPARE(form.isVisible(), repeat);
  }
}

void WizardTest::closingRefusedOnProgressPageOnly() {
  TForm_Main& form = Open();
  for (int page = TForm_Main::WelcomePage; page <= TForm_Main::StartPage; ++page) {
    // Without a path Next would stay disabled and the walk would end on this page.
    if (page == TForm_Main::FilePage) form.Edit_Path->setText(QString::fromStdString(imagePath_));
    QCOMPARE(Page(), page);
    QVERIFY2(form.close(), "close on an idle page");
    // Closing hides the window but keeps the object and its page, so the walk can go on once it is
    // shown again.
    form.show();
    // Cancel ends the program on every page but the progress page.
    Click(form.Button_Cancel);
    QVERIFY(!form.isVisible());
    form.show();
    // On the start page this click begins the run, which is why the loop ends with the progress
    // page open.
    Click(form.Button_Next);
  }
  QCOMPARE(Page(), TForm_Main::ProgressPage);
  // close() returns false when the window refuses the close event.
  QVERIFY(!form.close());
  QVERIFY(form.isVisible());
  QVERIFY(WaitUntilRunEnds());
  QVERIFY(form.close());
}

// A success without repeat mode has no row: there Back is disabled and Next closes the window. A
// failure without it can go on by Back alone.
void WizardTest::backToStartAndRunAgain_data() {
  QTest::addColumn<bool>("repeat");
  QTest::addColumn<bool>("firstFails");
  QTest::addColumn<bool>("viaBack");
  QTest::newRow("failed, back") << false << true << true;
  QTest::newRow("repeat, back") << true << false << true;
  QTest::newRow("repeat, next unit") << true << false << false;
  QTest::newRow("repeat, failed, next unit") << true << true << false;
}

void WizardTest::backToStartAndRunAgain() {
  QFETCH(bool, repeat);
  QFETCH(bool, firstFails);
  QFETCH(bool, viaBack);
  port_->faults.open = firstFails;
  TForm_Main& form = Open(repeat ? QStringList{"REPEAT"} : QStringList{});
  WalkToStartPage();
  QVERIFY(!QTest::currentTestFailed());
  Click(form.Button_Next);
  QVERIFY(WaitUntilRunEnds());
  QCOMPARE(UpdateFailed, firstFails);

  Click(viaBack ? form.Button_Prev : form.Button_Next);
  // Both ways lead to the start page, past the file page, so the image loaded for the first run is
  // used again.
  QCOMPARE(Page(), TForm_Main::StartPage);
  QCOMPARE(form.Button_Next->text(), NextCaption);
  QVERIFY(form.Button_Prev->isEnabled() && form.Button_Next->isEnabled());
  QVERIFY(form.Button_Cancel->isEnabled());

  // The same image, on a fresh unit.
  port_->faults.open = false;
  // With a new device, the flash compared at the end can come from the second run alone.
  UseDevice(Unit());
  Click(form.Button_Next);
  QCOMPARE(Page(), TForm_Main::ProgressPage);
  QVERIFY(WaitUntilRunEnds());
  // After a failed first run this flag was true, so the second run must have cleared it.
  QVERIFY(!UpdateFailed);
  QCOMPARE(form.Label_Complete_Text->text(), SuccessBody);
  std::string why;
  // Compares the device's flash with the image file; on a mismatch `why` supplies the message.
  QVERIFY2(device_->FlashMatches(imagePath_, &why), why.c_str());
}

int main(int argc, char* argv[]) {
  // Must be set before QApplication is constructed, which picks its platform plugin then. With
  // "offscreen" the tests need no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(Title);
  WizardTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WizardTest.moc"
