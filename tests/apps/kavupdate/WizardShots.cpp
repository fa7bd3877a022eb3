// Walks the wizard through one update against the simulated device and saves a picture of
// each of its six pages: wizard-page-1.png to wizard-page-6.png in the given directory.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <cstdio>

#include "apps/kavupdate/qt/QtMainThread.h"
#include "apps/kavupdate/qt/QtWizard.h"
#include "apps/windows/qt/QtApplication.h"
#include "core/worker/Comm.h"
#include "sim/device/SimDevice.h"
#include "sim/doubles/FakePort.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

namespace {

bool Save(QWidget& window, const QDir& directory, int page) {
  const QString path = directory.filePath(QStringLiteral("wizard-page-%1.png").arg(page));
  if (window.grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  PrepareApplication();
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
  testsupport::FakePort port;
  sim::SimDevice device;
  port.AttachPeer(&device);
  os::InstallPlatform(&port);
  TQtMainThread mainThread;
  InstallMainThread(&mainThread);

  TQtWizard window({"kavupdate"}, {});
  Form_Main = &window.Form();
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  auto* next = window.findChild<QAbstractButton*>(QStringLiteral("Button_Next"));
  auto* bar = window.findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
  const auto page = [&] {
    return window.findChild<QWidget*>(QStringLiteral("TabSheet6"))->isVisible();
  };

  bool saved = Save(window, directory, 1);
  next->click();
  saved = saved && Save(window, directory, 2);
  next->click();
  window.findChild<QLineEdit*>(QStringLiteral("Edit_Path"))->setText(QString::fromStdString(image));
  saved = saved && Save(window, directory, 3);
  next->click();
  saved = saved && Save(window, directory, 4);
  // The progress page as it looks halfway through programming.
  bool progressSaved = false;
  QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
    if (value >= 50 && !progressSaved) progressSaved = Save(window, directory, 5);
  });
  next->click();
  const bool ended = QTest::qWaitFor(page, 30000);
  saved = saved && ended && progressSaved && Save(window, directory, 6);

  CommThread.reset();
  Form_Main = nullptr;
  InstallMainThread(nullptr);
  os::InstallPlatform(nullptr);
  return saved ? 0 : 1;
}
