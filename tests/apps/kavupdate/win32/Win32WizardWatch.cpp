// Watches kavupdate.exe's window from a process of its own, for the keyboard test of
// scripts/test-windows: prints
//   page=TabSheetN focus=NAME active=0|1
// at first and whenever one of them changes, NAME being the layout's name of the control
// with the keyboard focus ("window" for the window itself, "none" when it is elsewhere), and
// active whether the window is the one keys go to. Ends when the window has gone, or when
// none came within a minute. The script waits for these lines instead of sleeping.
#include <windows.h>

#include <cstdio>
#include <string>

#include "apps/kavupdate/FormLayout.h"
#include "apps/kavupdate/Main.h"
#include "apps/kavupdate/win32/Win32Wizard.h"
#include "apps/windows/win32/Win32Text.h"
#include "platform/os/WideText.h"

namespace {

HWND Child(HWND window, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM data) {
        auto* s = reinterpret_cast<Search*>(data);
        if (::GetDlgCtrlID(child) != s->id) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string NameOf(HWND window, HWND control) {
  if (!control) return "none";
  if (control == window) return "window";
  if (!::IsChild(window, control)) return "none";
  const int id = ::GetDlgCtrlID(control);
  for (const auto& c : form_layout::Controls()) {
    if (ControlId(c.name) == id) return std::string(c.name);
  }
  // A part of a control, such as the edit box of a combo box, stands for that control.
  return NameOf(window, ::GetParent(control));
}

std::string VisiblePage(HWND window) {
  for (const auto& c : form_layout::Controls()) {
    if (c.kind != form_layout::Kind::TabSheet) continue;
    HWND sheet = Child(window, ControlId(c.name));
    if (sheet && ::IsWindowVisible(sheet)) return std::string(c.name);
  }
  return "none";
}

}  // namespace

int main() {
  const std::wstring title = os::Utf8ToWide(ApplicationTitle);
  HWND window = nullptr;
  for (int waited = 0; !window; waited += 20) {
    if (waited >= 60000) {
      std::fprintf(stderr, "kavupdate_watch: no window of kavupdate.exe within a minute\n");
      return 1;
    }
    ::Sleep(20);
    window = ::FindWindowW(nullptr, title.c_str());
  }
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  std::string shown;
  while (::IsWindow(window)) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const HWND focus = ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    const std::string state = "page=" + VisiblePage(window) + " focus=" + NameOf(window, focus) +
                              " active=" + (::GetForegroundWindow() == window ? "1" : "0");
    if (state != shown) {
      std::printf("%s\n", state.c_str());
      std::fflush(stdout);
      shown = state;
    }
    ::Sleep(20);
  }
  std::printf("gone\n");
  return 0;
}
