// The station window's Qt face on Qt's offscreen platform, in Japanese as the program runs.
#include <gtest/gtest.h>

#include <QApplication>

#include "apps/windows/qt/QtApplication.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  PrepareApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
