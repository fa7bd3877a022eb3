#include "apps/kavupdate/win32/Win32MainThread.h"

namespace {

constexpr wchar_t CallClass[] = L"KavMainThreadCall";
constexpr UINT WM_RUN = WM_APP + 1;

LRESULT CALLBACK CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_RUN) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

TWin32MainThread::TWin32MainThread() : threadId_(::GetCurrentThreadId()) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  if (!::GetClassInfoExW(instance, CallClass, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.hInstance = instance;
    windowClass.lpfnWndProc = CallProc;
    windowClass.lpszClassName = CallClass;
    ::RegisterClassExW(&windowClass);
  }
  window_ =
      ::CreateWindowExW(0, CallClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

TWin32MainThread::~TWin32MainThread() { ::DestroyWindow(window_); }

void TWin32MainThread::RunAndWait(const std::function<void()>& procedure) {
  if (::GetCurrentThreadId() == threadId_) {
    procedure();
    return;
  }
  ::SendMessageW(window_, WM_RUN, 0, reinterpret_cast<LPARAM>(&procedure));
}
