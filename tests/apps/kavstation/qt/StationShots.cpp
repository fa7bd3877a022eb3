// Runs kavstation's window on the given ports and pictures it.
//   kavstation_shots DIRECTORY IMAGE RECORDS PORT...
// saves three pictures into DIRECTORY: kavstation-idle.png (image chosen, ports listed),
// kavstation-busy.png (units being written) and kavstation-finished.png (every run ended).
//   kavstation_shots --line WIDTHxHEIGHT IMAGE RECORDS PORT...
// fills a screen of that size with the window, starts a fixtures' station (治具モード) and
// announces on stdout
//   shot LEFT TOP WIDTH HEIGHT
// in the screen's pixels, then waits for a line on stdin, while the script that runs it takes
// the picture from the X server; then it stops the station and ends.
//   kavstation_shots --scan DIRECTORY IMAGE RECORDS PORT PORT PORT
// saves kavstation-scan.png: a fixtures' station whose units are named by their serials, the
// scans typed as a scanner types them: the first port holds its serial while its fixture waits
// for the unit (its 取消 shown), the second waits for a scan, the third writes its unit.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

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

StationWindow::Host HostOf(const TempDir& settings) {
  return {KavflashBeside(host::CurrentProgramPath()),
          [] { return std::vector<host::SerialPortInfo>{}; }, settings.File("kavstation.conf"),
          StationWindow::Clock::now};
}

int ThreeStates(const QDir& directory, const StationOptions& options) {
  TempDir settings;
  QtStationWindow window(HostOf(settings), options);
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

int Line(int width, int height, StationOptions options) {
  TempDir settings;
  options.continuous = true;
  QtStationWindow window(HostOf(settings), options);
  // Qt's sizes are the screen's pixels over its scale.
  const qreal scale = window.devicePixelRatioF();
  window.setGeometry(0, 0, static_cast<int>(width / scale), static_cast<int>(height / scale));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.Behaviour().Start();
  std::printf("shot 0 0 %d %d\n", width, height);
  std::fflush(stdout);
  // The window goes on drawing while the script waits for its moment and takes the picture.
  std::atomic<bool> taken = false;
  std::thread answer([&taken] {
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    taken = true;
  });
  const bool told = QTest::qWaitFor([&] { return taken.load(); }, 300000);
  // A script that never answers leaves the reader waiting on stdin.
  if (told) {
    answer.join();
  } else {
    answer.detach();
  }
  window.Behaviour().Stop();
  // A fixture waiting for its unit's removal ends at a second stop.
  const bool ended = QTest::qWaitFor(
      [&] {
        if (window.Behaviour().Controls().canStop) window.Behaviour().Stop();
        return !window.Behaviour().Running();
      },
      60000);
  return told && ended ? 0 : 1;
}

// A scan as a keyboard-wedge scanner types it at the control with the focus.
void Scan(const QString& text) {
  QTest::keyClicks(QApplication::focusWidget(), text);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

int Scans(const QDir& directory, StationOptions options) {
  TempDir settings;
  options.continuous = true;
  options.askUnit = true;
  QtStationWindow window(HostOf(settings), options);
  window.show();
  // The scanner types at the control with the focus, which only an active window has.
  window.activateWindow();
  if (!QTest::qWaitForWindowActive(&window)) return 1;
  window.Behaviour().Start();
  // The tiles come once the start has been prepared.
  bool shown = QTest::qWaitFor(
      [&] {
        const auto* waiting = window.findChild<QLabel*>(QStringLiteral("Outcome1"));
        return waiting && waiting->text() == QString::fromUtf8(ScanWanted);
      },
      30000);
  Scan(QString::fromStdString(options.ports[2]) + QStringLiteral("=KAV60-00000105"));
  Scan(QString::fromStdString(options.ports[0]) + QStringLiteral("=KAV60-00000104"));
  const auto* takeBack = window.findChild<QPushButton*>(QStringLiteral("TakeBack0"));
  shown =
      shown &&
      QTest::qWaitFor(
          [&] { return takeBack && takeBack->isVisible() && Progress(window, 2) >= 40; }, 120000);
  // The window draws what the station has told it within a tenth of a second.
  QTest::qWait(500);
  const bool saved = shown && Save(window, directory, "scan");
  if (!shown) std::fprintf(stderr, "the station did not get there in time\n");
  const bool ended = QTest::qWaitFor(
      [&] {
        if (window.Behaviour().Controls().canStop) window.Behaviour().Stop();
        return !window.Behaviour().Running();
      },
      60000);
  return saved && ended ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  PrepareApplication();
  const bool line = argc > 1 && std::string(argv[1]) == "--line";
  const bool scans = argc > 1 && std::string(argv[1]) == "--scan";
  int width = 0, height = 0;
  if (argc < (line    ? 6
              : scans ? 8
                      : 5) ||
      (line && std::sscanf(argv[2], "%dx%d", &width, &height) != 2)) {
    std::fprintf(stderr,
                 "usage: kavstation_shots DIRECTORY IMAGE RECORDS PORT...\n"
                 "       kavstation_shots --line WIDTHxHEIGHT IMAGE RECORDS PORT...\n"
                 "       kavstation_shots --scan DIRECTORY IMAGE RECORDS PORT PORT PORT\n");
    return 2;
  }
  const int first = line || scans ? 3 : 2;
  StationOptions options;
  options.image = argv[first];
  options.record = argv[first + 1];
  for (int i = first + 2; i < argc; ++i) options.ports.push_back(argv[i]);
  if (line) return Line(width, height, options);
  const QDir directory(QDir(QString::fromLocal8Bit(argv[scans ? 2 : 1])).absolutePath());
  if (scans) return Scans(directory, options);
  return ThreeStates(directory, options);
}
