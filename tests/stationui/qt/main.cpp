// The station window's Qt face on Qt's offscreen platform, in Japanese as the program runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <csignal>

#include "ui/qt/QtWizard.h"

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // A port's run that has just ended makes a write to it fail, not end this program.
  std::signal(SIGPIPE, SIG_IGN);
  QApplication application(argc, argv);
  PrepareApplication();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
