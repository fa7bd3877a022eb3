#include "apps/kavupdate/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void TQtMainThread::RunAndWait(const std::function<void()>& procedure) {
  QCoreApplication* application = QCoreApplication::instance();
  if (QThread::currentThread() == application->thread()) {
    procedure();
    return;
  }
  QMetaObject::invokeMethod(
      application, [&procedure] { procedure(); }, Qt::BlockingQueuedConnection);
}
