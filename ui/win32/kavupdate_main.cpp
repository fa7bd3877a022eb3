// kavupdate: the wizard, on Win32.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "host/PortList.h"
#include "ui/win32/Win32MainThread.h"
#include "ui/win32/Win32Text.h"
#include "ui/win32/Win32Wizard.h"
#include "worker/Comm.h"

namespace {

// The command line as the operator gave it, program name first, in UTF-8.
std::vector<std::string> CommandLine() {
  int count = 0;
  LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(words[i]));
  ::LocalFree(words);
  return arguments;
}

}  // namespace

int main() {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  TWin32MainThread mainThread;
  InstallMainThread(&mainThread);
  TWin32Wizard window(CommandLine(), host::ListSerialPorts(), true);
  Form_Main = &window.Form();
  window.Show();
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (!window.PreTranslate(message)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
  // The window closes only between runs, so the last worker has ended or is about to.
  CommThread.reset();
  Form_Main = nullptr;
  return static_cast<int>(message.wParam);
}
