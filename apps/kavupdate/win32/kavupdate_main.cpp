// kavupdate: the wizard, on Win32.
#include <windows.h>

#include <commctrl.h>

#include "apps/kavupdate/win32/Win32MainThread.h"
#include "apps/kavupdate/win32/Win32Wizard.h"
#include "core/worker/Comm.h"
#include "platform/host/Console.h"
#include "platform/host/PortList.h"

int main(int argc, char** argv) {
  const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                     ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&classes);
  TWin32MainThread mainThread;
  InstallMainThread(&mainThread);
  TWin32Wizard window(host::ProgramArguments(argc, argv), host::ListSerialPorts(), true);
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
