// Runs kavstation's window on the given ports and saves three pictures of it into the given
// directory: kavstation-idle.png (image chosen, ports listed), kavstation-busy.png (units
// being written) and kavstation-finished.png (every run ended).
// Usage: kavstation_shots DIRECTORY IMAGE RECORDS PORT...
#include <QApplication>
#include <QDir>
#include <QProgressBar>
#include <QTableWidget>
#include <QTest>
#include <cstdio>

#include "apps/kavstation/qt/QtStationWindow.h"
#include "apps/windows/qt/QtApplication.h"
#include "platform/host/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

bool Save(QWidget& window, const QDir& directory, const char* state) {
  QApplication::processEvents();
  const QString path = directory.filePath(QStringLiteral("kavstation-%1.png").arg(state));
  if (window.grab().save(path)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
  return false;
}

int Progress(const QWidget& window, int tile) {
  const auto* bar = window.findChild<QProgressBar*>(QStringLiteral("Progress%1").arg(tile));
  return bar != nullptr && bar->isVisible() ? bar->value() : -1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  PrepareApplication();
  if (argc < 5) {
    std::fprintf(stderr, "usage: kavstation_shots DIRECTORY IMAGE RECORDS PORT...\n");
    return 2;
  }
  const QDir directory(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
  StationOptions options;
  options.image = argv[2];
  options.record = argv[3];
  for (int i = 4; i < argc; ++i) options.ports.push_back(argv[i]);
  TempDir settings;
  QtStationWindow window({KavflashBeside(host::CurrentProgramPath()),
                          [] { return std::vector<host::SerialPortInfo>{}; },
                          settings.File("kavstation.conf"), StationWindow::Clock::now},
                         options);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  const auto* units = window.findChild<QTableWidget*>(QStringLiteral("ShiftUnits"));
  // The day's units that the records held before.
  const bool read = QTest::qWaitFor([&] { return units->rowCount() > 0; }, 10000);
  bool saved = read && Save(window, directory, "idle");

  window.Behaviour().Start();
  // Every port but the last (a silent one) well into its writing.
  const bool busy = QTest::qWaitFor(
      [&] {
        for (int i = 0; i + 1 < static_cast<int>(options.ports.size()); ++i) {
          if (Progress(window, i) < 40) return false;
        }
        return true;
      },
      120000);
  saved = saved && busy && Save(window, directory, "busy");
  const bool ended = QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 180000);
  QTest::qWait(1000);
  saved = saved && ended && Save(window, directory, "finished");
  if (!busy || !ended) std::fprintf(stderr, "the station did not get there in time\n");
  return saved ? 0 : 1;
}
