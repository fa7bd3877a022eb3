/*
 * Runs the wizard window: the operator chooses a port and a file, starts the update, watches its
 * progress and reads the outcome. Button_NextClick is the hub, since it loads the image when
 * leaving the file page, starts the worker on entering the progress page and fills in the
 * completion page. The worker reports through the SetProgress methods and ends its run with
 * ClickNextButton; as these touch widgets, they must run on the GUI thread. In the other
 * direction, Cancel reaches the worker through AbortRequested. Pages are walked by index, so the
 * order of the Page values matters.
 */
#include "ui/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "platform/Console.h"
#include "update/CommState.h"
#include "update/FirmwareImage.h"
#include "update/MainState.h"
#include "worker/Comm.h"
#include "worker/Completion.h"

namespace {

// The ampersand is not shown as such; it makes N the button's access key.
const QString NextCaption = QStringLiteral("次へ(&N) >");
const QString DoneCaption = QStringLiteral("完了");

// The window's text keeps its carriage returns as the line breaks of the system it was
// written for; a label breaks lines at line feeds.
void ShowText(QLabel* label, const QString& text) {
  // Replaces in a copy, because QString::replace changes the string it is called on.
  label->setText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
}

// The font the layout was drawn for, or the nearest one on systems without it.
QFont WizardFont() {
  QFont font;
  font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic")});
  // Pixels rather than points keep the text in proportion to the fixed window size, whatever the
  // screen's resolution setting.
  font.setPixelSize(12);
  return font;
}

}  // namespace

TForm_Main::TForm_Main(const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  Q_INIT_RESOURCE(Main);
  setupUi(this);
  setFont(WizardFont());
  setFixedSize(513, 272);
  // These labels fit their text, as their sizes in Main.ui only sketch.
  for (QLabel* label : {Label1, Label10, Label2, Label4, Label11, Label5, Label6, Label12, Label7,
                        Label14, Label8, Label_Complete}) {
    label->adjustSize();
  }
  if (const QScreen* desktop = QGuiApplication::primaryScreen()) {
    // With a free area of 1920 by 1080 at the origin, its centre (959, 539) less the window's
    // (256, 135) puts the corner at (703, 404).
    move(desktop->availableGeometry().center() - rect().center());
  }

  connect(Button_Next, &QPushButton::clicked, this, &TForm_Main::Button_NextClick);
  connect(Button_Prev, &QPushButton::clicked, this, &TForm_Main::Button_PrevClick);
  connect(Button_Cancel, &QPushButton::clicked, this, &TForm_Main::Button_CancelClick);
  connect(Button1, &QPushButton::clicked, this, &TForm_Main::Button1Click);
  connect(Edit_Path, &QLineEdit::textChanged, this, &TForm_Main::Edit_PathChange);
  // Comes last because it works on the widgets that setupUi has made.
  FormCreate(arguments);
}

void TForm_Main::SetProgressCaption(const std::string& text) {
  Label_Progress->setText(QString::fromStdString(text));
}

void TForm_Main::SetProgressPosition(std::int32_t percent) { ProgressBar->setValue(percent); }

// Calls the handler directly, since Button_Next is disabled during a run and QPushButton::click()
// does nothing on a disabled button.
void TForm_Main::ClickNextButton() { Button_NextClick(); }

void TForm_Main::FormCreate(const QStringList& arguments) {
  // Entry 0 is the program name, so REPEAT must come first after it, in capitals.
  FRepeatMode = arguments.size() > 1 && arguments[1] == QStringLiteral("REPEAT");
  setWindowTitle(QGuiApplication::applicationDisplayName());
  ComboBox_ComPort->setCurrentIndex(0);
}

// The window refuses to close on the progress page, where the worker still reports to it.
void TForm_Main::FormCloseQuery(bool& CanClose) { CanClose = CurrentPage() != ProgressPage; }

void TForm_Main::closeEvent(QCloseEvent* event) {
  bool canClose = true;
  FormCloseQuery(canClose);
  event->setAccepted(canClose);
}

void TForm_Main::UpdateNextButton() {
  // Other pages set the button themselves; only the file page makes it depend on a path being
  // entered.
  if (CurrentPage() == FilePage) Button_Next->setEnabled(!Edit_Path->text().isEmpty());
}

void TForm_Main::Edit_PathChange() { UpdateNextButton(); }

void TForm_Main::Button1Click() {
  QFileDialog OpenDialog1(this);
  OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1.setDefaultSuffix(QStringLiteral("kav"));
  // The names are shown as they are; the patterns in the last brackets choose the files,
  // both spellings of the extension since file names here may be case-sensitive.
  OpenDialog1.setOption(QFileDialog::HideNameFilterDetails);
  OpenDialog1.setNameFilters({QStringLiteral("KAVファームウェア(*.kav) (*.KAV *.kav)"),
                              QStringLiteral("すべてのファイル(*.*) (*)")});
  if (OpenDialog1.exec() == QDialog::Accepted && !OpenDialog1.selectedFiles().isEmpty()) {
    // Setting the text emits textChanged, which updates the Next button just as typing does. A
    // cancelled dialog leaves the old path alone.
    Edit_Path->setText(QDir::toNativeSeparators(OpenDialog1.selectedFiles().constFirst()));
  }
}

void TForm_Main::Button_NextClick() {
  // The image is loaded only when leaving the file page. If that fails, the return below keeps the
  // page and the buttons as they were.
  if (CurrentPage() == FilePage &&
      !LoadFirmwareImage(QFile::encodeName(Edit_Path->text()).toStdString())) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("エラー"),
                    QStringLiteral("ファームウェアが読み込めません"), QMessageBox::Ok, this);
    box.exec();
    return;
  }
  Button_Prev->setEnabled(true);
  if (CurrentPage() == CompletionPage && !FRepeatMode) {
    close();
    return;
  }
  // In repeat mode the completion page (5) leads back to the start page (3), so the port and file
  // stay chosen; other pages move on by one.
  PageControl1->setCurrentIndex(CurrentPage() == CompletionPage ? StartPage : CurrentPage() + 1);
  if (CurrentPage() != CompletionPage) {
    Button_Next->setText(NextCaption);
  } else {
    QApplication::beep();
    raise();
    activateWindow();
    // Must precede the repeat-mode block, which overrides the caption and the button states set
    // here.
    ShowOutcome();
    if (FRepeatMode) {
      Button_Next->setText(QStringLiteral("もう1枚書く"));
      Button_Cancel->setEnabled(true);
      Button_Prev->setEnabled(true);
      Button_Next->setEnabled(true);
    }
  }
  if (CurrentPage() == ProgressPage) {
    ProgressBar->setValue(0);
    Button_Prev->setEnabled(false);
    Button_Next->setEnabled(false);
    // Starts the worker once the page, the bar and the buttons are ready for its reports.
    StartUpdate();
  }
  UpdateNextButton();
  if (CurrentPage() == FilePage) Edit_Path->setFocus();
}

void TForm_Main::ShowOutcome() {
  const CompletionTexts texts = LastCompletionTexts(platform::Cp932ToUtf8(DeviceVersion));
  const bool succeeded = LastUpdateOutcome() == UpdateOutcome::Success;
  ShowText(Label_Complete, QString::fromStdString(texts.heading));
  Label_Complete->adjustSize();
  ShowText(Label_Complete_Text, QString::fromStdString(texts.body));
  Button_Next->setText(DoneCaption);
  // Success leaves just the finishing button; a failure leaves Back, to try again, and Cancel, to
  // quit.
  Button_Next->setEnabled(succeeded);
  Button_Prev->setEnabled(!succeeded);
  Button_Cancel->setEnabled(!succeeded);
}

void TForm_Main::Button_PrevClick() {
  if (CurrentPage() == CompletionPage) {
    // Skips the progress page, which is of use only while a worker runs: from page 5 back to 3.
    PageControl1->setCurrentIndex(StartPage);
    Button_Next->setText(NextCaption);
    Button_Prev->setEnabled(true);
    Button_Next->setEnabled(true);
  } else {
    Button_Next->setText(NextCaption);
    PageControl1->setCurrentIndex(CurrentPage() - 1);
    Button_Next->setEnabled(true);
    Button_Prev->setEnabled(CurrentPage() != WelcomePage);
    // Follows setEnabled(true) so that an empty path on the file page disables Next again.
    UpdateNextButton();
  }
  if (CurrentPage() == FilePage) Edit_Path->setFocus();
}

void TForm_Main::Button_CancelClick() {
  if (CurrentPage() == ProgressPage) {
    // Only asks for the stop. The page stays until the worker ends and presses Next, and disabling
    // the button shows that the request was taken.
    AbortRequested = true;
    Button_Cancel->setEnabled(false);
  } else {
    close();
  }
}

// The leading :: selects the free function; without it the name would find this member, which
// takes no argument.
void TForm_Main::StartUpdate() { ::StartUpdate(ComboBox_ComPort->currentText().toStdString()); }
