#include <QApplication>

#include "ui/Main.h"
#include "ui/QtMainThread.h"
#include "worker/Comm.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("KAVファームウェア更新プログラム ver1.9"));
  TQtMainThread mainThread;
  InstallMainThread(&mainThread);
  TForm_Main form(QApplication::arguments());
  Form_Main = &form;
  form.show();
  const int result = QApplication::exec();
  // The window closes only between runs, so the last worker has ended or is about to.
  CommThread.reset();
  Form_Main = nullptr;
  return result;
}
