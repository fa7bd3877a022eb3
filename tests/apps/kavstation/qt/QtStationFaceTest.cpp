// kavstation's Qt face driven with real keys over the double of kavflash: Enter starts,
// Esc stops, the window will not close while a unit is written, and sixteen tiles fit a
// small screen beside the day's units. And a whole station on real ports, chosen and started
// from the keyboard, when a script serves them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include "apps/kavstation/qt/QtStationWindow.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/PortList.h"
#include "services/runs/ExitCodes.h"
#include "tests/support/JobBench.h"
#include "tests/support/StationBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bench = StationBench;

QString Text(const QWidget& window, const QString& name) {
  const auto* label = window.findChild<QLabel*>(name);
  return label != nullptr ? label->text() : QStringLiteral("(no %1)").arg(name);
}

// Keys go to an enabled control, or to the window itself.
void ExpectFocusKept(const QWidget& window) {
  const QWidget* focused = QApplication::focusWidget();
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused->isEnabled()) << focused->objectName().toStdString();
  EXPECT_EQ(focused->window(), &window);
}

TEST(QtStationFace, EnterStartsEscStopsAndTheWindowStaysWhileUnitsAreWritten) {
  Bench bench;
  QtStationWindow window(bench.Host(), bench.Options({"hold-a", "hold-b", "good-c"}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* start = window.findChild<QPushButton*>(QStringLiteral("Start"));
  ASSERT_TRUE(start);
  EXPECT_EQ(QApplication::focusWidget(), start);

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(window.Behaviour().Running());
  EXPECT_FALSE(start->isEnabled());
  ExpectFocusKept(window);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Text(window, QStringLiteral("Status0")) ==
                   QStringLiteral("ファームウェアを書き込み中です") &&
               Text(window, QStringLiteral("Outcome2")) == QStringLiteral("更新完了 KAV60 V2.00");
      },
      30000));
  EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("Outcome2"))
                ->styleSheet()
                .indexOf(QStringLiteral("#2e7d32")),
            -1);

  window.close();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(Text(window, QStringLiteral("Notice")),
            QStringLiteral("更新中は閉じられません。[停止]で止めてから閉じてください。"));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  EXPECT_EQ(Text(window, QStringLiteral("Outcome0")), QStringLiteral("中断"));
  EXPECT_EQ(Text(window, QStringLiteral("Outcome1")), QStringLiteral("中断"));
  EXPECT_EQ(window.Behaviour().ExitCode(), ExitCancelled);
  ExpectFocusKept(window);
  window.close();
  EXPECT_FALSE(window.isVisible());
}

TEST(QtStationFace, InProductionModeAJobShowsItsSignerAndEnterStartsIt) {
  JobBench jobs;
  const ScopedEnvironment trust{"KAVFLASH_CONFIG_DIR", jobs.Trust()};
  jobs.SetProduction(true);
  const std::string digest = jobs.WriteImage("kav60.kav", NormalImage("60", 2048));
  Bench bench;
  StationOptions options = bench.Options({"good-a", "good-b"});
  options.image.clear();
  options.job =
      jobs.WriteJob("kav60.kavjob", JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest),
                    "release", "released");
  QtStationWindow window(bench.Host(), options);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(window.Behaviour().Controls().jobsOnly);
  EXPECT_EQ(Text(window, QStringLiteral("ImageAbout")),
            QString::fromStdString("ジョブ KAV60 V2.00  署名 " + jobs.KeyId("release") +
                                   " (released)  KAV60  2048 バイト  通常速度"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(window.Behaviour().Running());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  EXPECT_EQ(Text(window, QStringLiteral("Outcome0")), QStringLiteral("更新完了 KAV60 V2.00"));
  EXPECT_EQ(Text(window, QStringLiteral("Outcome1")), QStringLiteral("更新完了 KAV60 V2.00"));
  window.close();
}

TEST(QtStationFace, SixteenTilesFitASmallScreen) {
  Bench bench;
  std::vector<std::string> ports;
  for (int i = 0; i < 16; ++i) ports.push_back("good-" + std::to_string(i));
  QtStationWindow window(bench.Host(), bench.Options(ports));
  // 1366 x 768 less a title bar and a task bar.
  window.resize(1366, 700);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.Behaviour().Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  QApplication::processEvents();
  for (int i = 0; i < 16; ++i) {
    const auto* tile = window.findChild<QWidget*>(QStringLiteral("Tile%1").arg(i));
    ASSERT_TRUE(tile) << i;
    EXPECT_TRUE(tile->isVisible()) << i;
    EXPECT_GE(tile->width(), 280) << i;
  }
  const auto* scroll = window.findChild<QScrollArea*>();
  ASSERT_TRUE(scroll);
  EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the tiles need scrolling";
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the tiles need scrolling";
  // The day's units beside the choice, read from the records as the units ended.
  const auto* units = window.findChild<QTableWidget*>(QStringLiteral("ShiftUnits"));
  ASSERT_TRUE(units);
  // The last read comes after the station has closed its records, when every unit is done.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return units->rowCount() == 8 && units->item(0, 2)->text() == QStringLiteral("更新"); },
      10000))
      << units->rowCount() << " rows, the newest "
      << (units->rowCount() > 0 ? units->item(0, 2)->text().toStdString() : "");
  EXPECT_TRUE(units->isVisible());
}

// A station on the lines a script serves (StationLinesFromEnvironment). Everything is chosen and
// started with keys, as an operator without a mouse does.
TEST(QtStationOnRealPorts, UpdatesEveryUnitChosenAndStartedFromTheKeyboard) {
  const std::optional<StationLines> lines = StationLinesFromEnvironment();
  if (!lines) GTEST_SKIP() << NoStationLines;
  const std::vector<std::string>& ports = lines->ports;
  TempDir dir;
  QtStationWindow window(StationLines::Host(dir), lines->Options());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  window.Behaviour().Opened();
  const auto focusIs = [](const char* name) {
    return QTest::qWaitFor([&] {
      return QApplication::focusWidget() != nullptr &&
             QApplication::focusWidget()->objectName() == QString::fromLatin1(name);
    });
  };
  const auto keys = [](const QString& text) {
    QTest::keyClicks(QApplication::focusWidget(), text);
  };

  QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
  ASSERT_TRUE(focusIs("ImagePath"));
  keys(QString::fromStdString(lines->image));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !Text(window, QStringLiteral("ImageAbout")).isEmpty(); }));
  EXPECT_TRUE(Text(window, QStringLiteral("ImageAbout")).startsWith(QStringLiteral("KAV60")));
  // The ports' list, then the name box beside it.
  QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
  ASSERT_TRUE(focusIs("Ports"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(focusIs("PortName"));
  for (const std::string& port : ports) {
    keys(QString::fromStdString(port));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(window.Behaviour().Running()) << "Enter in the name box started the station";
  }
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Behaviour().Running(); }))
      << Text(window, QStringLiteral("Notice")).toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 5 * 60 * 1000));
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(Text(window, QStringLiteral("Outcome%1").arg(i)),
              QStringLiteral("更新完了 KAV60 V2.00"))
        << ports[i];
  }
  EXPECT_EQ(window.Behaviour().ExitCode(), ExitSuccess);
}

}  // namespace
