// kavupdate: the wizard, on Qt.
#include <QApplication>
#include <string>
#include <vector>

#include "apps/kavupdate/qt/QtMainThread.h"
#include "apps/kavupdate/qt/QtWizard.h"
#include "apps/windows/qt/QtApplication.h"
#include "core/worker/Comm.h"
#include "platform/host/PortList.h"

int main(int argc, char* argv[]) {
  // Qt takes its own options out of argv; the wizard looks at the command line as given.
  const std::vector<std::string> arguments(argv, argv + argc);
  QApplication application(argc, argv);
  PrepareApplication();
  TQtMainThread mainThread;
  InstallMainThread(&mainThread);
  TQtWizard window(arguments, host::ListSerialPorts());
  Form_Main = &window.Form();
  window.show();
  const int result = QApplication::exec();
  // The window closes only between runs, so the last worker has ended or is about to.
  CommThread.reset();
  Form_Main = nullptr;
  return result;
}
