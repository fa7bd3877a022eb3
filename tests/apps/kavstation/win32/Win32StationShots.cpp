// Fills a screen of WIDTH x HEIGHT with kavstation's Win32 window, starts a fixtures' station
// (治具モード) on the given ports and announces on stdout
//   shot LEFT TOP WIDTH HEIGHT
// with the window's place on the screen, then waits for a line on stdin while the script that
// runs it takes the picture from the X server; then it stops the station and ends.
// Usage: kavstation_shots --line WIDTHxHEIGHT IMAGE RECORDS PORT...
#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "apps/kavstation/win32/Win32StationWindow.h"
#include "platform/host/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {

// Runs the window's messages until `done` holds; false after `seconds`.
bool PumpUntil(Win32StationWindow& window, const std::function<bool()>& done, int seconds) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;
  while (!done()) {
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!window.PreTranslate(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0;
  if (argc < 6 || std::string(argv[1]) != "--line" ||
      std::sscanf(argv[2], "%dx%d", &width, &height) != 2) {
    std::fprintf(stderr, "usage: kavstation_shots --line WIDTHxHEIGHT IMAGE RECORDS PORT...\n");
    return 2;
  }
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES |
                                                                       ICC_PROGRESS_CLASS |
                                                                       ICC_LISTVIEW_CLASSES};
  ::InitCommonControlsEx(&classes);
  StationOptions options;
  options.image = argv[3];
  options.record = argv[4];
  for (int i = 5; i < argc; ++i) options.ports.push_back(argv[i]);
  options.continuous = true;
  TempDir settings;
  Win32StationWindow window({KavflashBeside(host::CurrentProgramPath()),
                             [] { return std::vector<host::SerialPortInfo>{}; },
                             settings.File("kavstation.conf"), StationWindow::Clock::now},
                            options, false);
  ::SetWindowPos(window.Window(), nullptr, 0, 0, width, height, SWP_NOZORDER);
  window.Show();
  window.Behaviour().Start();
  RECT frame;
  ::GetWindowRect(window.Window(), &frame);
  std::printf("shot %ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::fflush(stdout);
  // The window goes on drawing while the script waits for its moment and takes the picture.
  std::atomic<bool> taken = false;
  std::thread answer([&taken] {
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    taken = true;
  });
  const bool told = PumpUntil(
      window, [&] { return taken.load(); }, 300);
  // A script that never answers leaves the reader waiting on stdin.
  if (told) {
    answer.join();
  } else {
    answer.detach();
  }
  window.Behaviour().Stop();
  // A fixture waiting for its unit's removal ends at a second stop.
  const bool ended = PumpUntil(
      window,
      [&] {
        if (window.Behaviour().Controls().canStop) window.Behaviour().Stop();
        return !window.Behaviour().Running();
      },
      60);
  return told && ended ? 0 : 1;
}
