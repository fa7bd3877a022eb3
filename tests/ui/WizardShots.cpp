// Walks the wizard through one update against the simulated device and saves a picture of
// each of its six pages: wizard-page-1.png to wizard-page-6.png in the given directory.
#include <QApplication>
#include <QDir>
#include <QTest>
#include <cstdio>

#include "platform/FakePort.h"
#include "sim/SimDevice.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"
#include "ui/Main.h"
#include "ui/QtMainThread.h"
#include "worker/Comm.h"

namespace {

bool Save(QWidget& form, const QDir& directory, int page) {
  const QString path = directory.filePath(QStringLiteral("wizard-page-%1.png").arg(page));
  if (form.grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("KAVファームウェア更新プログラム ver1.9"));
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavupdate_shots DIRECTORY\n");
    return 2;
  }
  const QDir directory(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());

  // The image is named relative to a directory of its own, so that every rendering of
  // the file page is the same picture.
  TempDir dir;
  const std::string image = "KAV60_V200.kav";
  if (!QDir::setCurrent(QString::fromStdString(dir.Path().string())) ||
      !WriteBytes(image, MakeImageFile(NormalImage("60", 64 * 1024)))) {
    return 1;
  }
  platform::FakePort port;
  sim::SimDevice device;
  port.AttachPeer(&device);
  platform::InstallPlatform(&port);
  TQtMainThread mainThread;
  InstallMainThread(&mainThread);

  TForm_Main form(QApplication::arguments().mid(0, 1));
  Form_Main = &form;
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return 1;

  bool saved = Save(form, directory, 1);
  form.Button_Next->click();
  saved = saved && Save(form, directory, 2);
  form.Button_Next->click();
  form.Edit_Path->setText(QString::fromStdString(image));
  saved = saved && Save(form, directory, 3);
  form.Button_Next->click();
  saved = saved && Save(form, directory, 4);
  // The progress page as it looks halfway through programming.
  bool progressSaved = false;
  QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, [&](int value) {
    if (value >= 50 && !progressSaved) progressSaved = Save(form, directory, 5);
  });
  form.Button_Next->click();
  const bool ended = QTest::qWaitFor(
      [&] { return form.PageControl1->currentIndex() == TForm_Main::CompletionPage; }, 30000);
  saved = saved && ended && progressSaved && Save(form, directory, 6);

  CommThread.reset();
  Form_Main = nullptr;
  InstallMainThread(nullptr);
  platform::InstallPlatform(nullptr);
  return saved ? 0 : 1;
}
