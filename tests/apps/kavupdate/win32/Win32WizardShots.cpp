// Walks kavupdate's Win32 window through one update against the simulated device, and
// before each of its six pages and the error box announces on stdout
//   shot NAME LEFT TOP WIDTH HEIGHT
// with the window's place on the screen, then waits for a line on stdin: the script that
// runs it takes the picture from the X server meanwhile.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "apps/kavupdate/win32/Win32MainThread.h"
#include "apps/kavupdate/win32/Win32Wizard.h"
#include "core/worker/Comm.h"
#include "sim/device/SimDevice.h"
#include "sim/doubles/FakePort.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

namespace {

TWin32Wizard* Wizard = nullptr;

void Pump() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (!(Wizard && Wizard->PreTranslate(message))) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

// Runs the message loop until `done` holds; false after `timeoutMs`.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  while (!done()) {
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    Pump();
  }
  return true;
}

HWND Control(const char* name) {
  HWND found = nullptr;
  struct Search {
    int id;
    HWND* found;
  } search{ControlId(name), &found};
  ::EnumChildWindows(
      Wizard->Window(),
      [](HWND child, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(child) != s->id) return TRUE;
        *s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return found;
}

// Announces a picture of `window` and waits until it has been taken.
bool Shot(const char* name, HWND window) {
  ::RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
  // Wine hands what it drew to the X server while the thread waits for messages.
  for (int i = 0; i < 10; ++i) ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  RECT frame;
  ::GetWindowRect(window, &frame);
  std::printf("shot %s %ld %ld %ld %ld\n", name, frame.left, frame.top, frame.right - frame.left,
              frame.bottom - frame.top);
  std::fflush(stdout);
  char line[16];
  return std::fgets(line, sizeof line, stdin) != nullptr;
}

void Press(const char* button) { ::SendMessageW(Control(button), BM_CLICK, 0, 0); }

// The error box of the file page, pictured from inside its modal loop.
bool ErrorBoxShot() {
  static bool taken = false;
  const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND box = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) {
          wchar_t kind[16] = {};
          ::GetClassNameW(window, kind, 16);
          if (std::wstring_view(kind) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&box));
    if (!box) return;
    ::KillTimer(nullptr, id);
    taken = Shot("error", box);
    ::SendMessageW(box, WM_COMMAND, IDOK, 0);
  });
  Press("Button_Next");
  ::KillTimer(nullptr, timer);
  return taken;
}

}  // namespace

int main() {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  // The image is named relative to a directory of its own, so that every rendering of the
  // file page is the same picture.
  TempDir dir;
  const std::string image = "KAV60_V200.kav";
  std::filesystem::current_path(dir.Path());
  if (!WriteBytes(image, MakeImageFile(NormalImage("60", 64 * 1024)))) return 1;
  testsupport::FakePort port;
  sim::SimDevice device;
  port.AttachPeer(&device);
  os::InstallPlatform(&port);
  TWin32MainThread mainThread;
  InstallMainThread(&mainThread);

  TWin32Wizard window({"kavupdate.exe"}, {}, false);
  Wizard = &window;
  Form_Main = &window.Form();
  window.Show();
  Pump();

  bool saved = Shot("page-1", window.Window());
  Press("Button_Next");
  saved = saved && Shot("page-2", window.Window());
  Press("Button_Next");
  ::SetWindowTextW(Control("Edit_Path"), L"KAV60_V100.kav");
  saved = saved && ErrorBoxShot();
  ::SetWindowTextW(Control("Edit_Path"), L"KAV60_V200.kav");
  saved = saved && Shot("page-3", window.Window());
  Press("Button_Next");
  saved = saved && Shot("page-4", window.Window());
  Press("Button_Next");
  // The progress page as it looks halfway through programming.
  const HWND bar = Control("ProgressBar");
  saved = saved && PumpUntil([bar] { return ::SendMessageW(bar, PBM_GETPOS, 0, 0) >= 50; }, 30000);
  saved = saved && Shot("page-5", window.Window());
  const HWND last = Control("TabSheet6");
  saved = saved && PumpUntil([last] { return ::IsWindowVisible(last) != FALSE; }, 30000);
  saved = saved && Shot("page-6", window.Window());

  CommThread.reset();
  Form_Main = nullptr;
  Wizard = nullptr;
  InstallMainThread(nullptr);
  os::InstallPlatform(nullptr);
  return saved ? 0 : 1;
}
