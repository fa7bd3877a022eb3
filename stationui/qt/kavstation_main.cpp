// kavstation: the station in a window, on Qt.
#include <QApplication>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "host/ChildProcess.h"
#include "host/PortList.h"
#include "stationui/StationSettings.h"
#include "stationui/qt/QtStationWindow.h"
#include "ui/qt/QtWizard.h"

int main(int argc, char* argv[]) {
  host::IgnoreGoneReaders();
  QApplication application(argc, argv);
  PrepareApplication();
  // Qt has taken its own options out of argv.
  const std::vector<std::string> arguments(argv, argv + argc);
  std::string problem;
  const std::optional<StationOptions> options = ReadStationOptions(arguments, problem);
  // Bad options end the program here, before any window exists.
  if (!options) {
    std::cerr << "kavstation: " << problem << "\n" << StationUsage << "\n";
    return 64;
  }
  QtStationWindow window({KavflashBeside(host::CurrentProgramPath()), host::ListSerialPorts,
                          StationSettingsFile(), StationWindow::Clock::now},
                         *options);
  window.show();
  window.Behaviour().Opened();
  const int result = QApplication::exec();
  // With --close-when-done the exit code comes from the window's behaviour, which is why options
  // and window must outlive the event loop; otherwise it is Qt's own result.
  return options->closeWhenDone ? window.Behaviour().ExitCode() : result;
}
