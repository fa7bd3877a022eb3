// kavstation: the station in a window, on Win32.
#include <windows.h>

#include <commctrl.h>

#include <iostream>
#include <optional>
#include <string>

#include "KavVersion.h"
#include "apps/kavstation/StationLine.h"
#include "apps/kavstation/StationSettings.h"
#include "apps/kavstation/win32/Win32StationWindow.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/Console.h"
#include "platform/host/PortList.h"
#include "services/result/Result.h"

int main(int argc, char** argv) {
  host::IgnoreGoneReaders();
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES |
                                                                       ICC_PROGRESS_CLASS |
                                                                       ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&classes);
  const Result<StationOptions> options = ReadStationOptions(host::ProgramArguments(argc, argv));
  if (!options) {
    std::cerr << StationLine(options.Reason()) << "\n"
              << StationUsage(StationUserLanguage()) << "\n";
    return 64;
  }
  // Seen where the output goes to a file or a pipe: a window program has no console.
  if (const std::optional<std::string> printed =
          PrintedOnly(*options, KavVersion, StationUserLanguage())) {
    std::cout << *printed;
    return 0;
  }
  Win32StationWindow window({KavflashBeside(host::CurrentProgramPath()), host::ListSerialPorts,
                             StationSettingsFile(), StationWindow::Clock::now},
                            *options, true);
  window.Show();
  if (const std::optional<int> ended = OpenedInProgram(window.Behaviour(), std::cerr)) {
    return *ended;
  }
  const SystemEndRequests ending(window.Behaviour());
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!window.PreTranslate(message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  return EndOfProgram(window.Behaviour(), std::cerr, options->closeWhenDone || ending.Requested(),
                      static_cast<int>(message.wParam));
}
