// kavstation: the station in a window, on Qt.
#include <QApplication>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "KavVersion.h"
#include "apps/kavstation/StationLine.h"
#include "apps/kavstation/StationSettings.h"
#include "apps/kavstation/qt/QtStationWindow.h"
#include "apps/windows/qt/QtApplication.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/PortList.h"
#include "services/result/Result.h"

namespace {

// --help and --version print and end before Qt looks for a display.
std::optional<std::string> Printed(const std::vector<std::string>& arguments) {
  // Options that cannot be read print nothing here. They may be Qt's own, which are still among
  // the arguments, so main reads them again once Qt has removed those and only then reports an
  // error.
  const Result<StationOptions> options = ReadStationOptions(arguments);
  return options ? PrintedOnly(*options, KavVersion, StationUserLanguage()) : std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  host::IgnoreGoneReaders();
  if (const std::optional<std::string> printed = Printed({argv, argv + argc})) {
    std::cout << *printed;
    return 0;
  }
  QApplication application(argc, argv);
  PrepareApplication();
  // Qt has taken its own options out of argv.
  const std::vector<std::string> arguments(argv, argv + argc);
  const Result<StationOptions> options = ReadStationOptions(arguments);
  if (!options) {
    std::cerr << StationLine(options.Reason()) << "\n"
              << StationUsage(StationUserLanguage()) << "\n";
    return 64;
  }
  // Declared after the application and so destroyed before it, as widgets must be.
  QtStationWindow window({KavflashBeside(host::CurrentProgramPath()), host::ListSerialPorts,
                          StationSettingsFile(), StationWindow::Clock::now},
                         *options);
  window.show();
  // A value here ends the program with that result before the event loop starts.
  if (const std::optional<int> ended = OpenedInProgram(window.Behaviour(), std::cerr)) {
    return *ended;
  }
  // Lives while the event loop runs and is destroyed before the window whose behaviour it was
  // given.
  const SystemEndRequests ending(window.Behaviour());
  const int result = QApplication::exec();
  // The event loop's result is passed in, and EndOfProgram decides the exit code.
  return EndOfProgram(window.Behaviour(), std::cerr, options->closeWhenDone || ending.Requested(),
                      result);
}
