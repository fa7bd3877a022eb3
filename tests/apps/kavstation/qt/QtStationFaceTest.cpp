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

// A keyboard-wedge scanner types at whatever has the focus, here the 停止 button: its Enter
// ends the scan and presses nothing. A tile waiting for its scan stands out in its own tone.
TEST(QtStationFace, ScansTypedAtTheFocusedButtonGoToTheirPorts) {
  Bench bench;
  StationOptions options = bench.Options({"scan-a", "scan-b"});
  options.askUnit = true;
  QtStationWindow window(bench.Host(), options);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(window.Behaviour().Running());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Text(window, QStringLiteral("Outcome0")) == QStringLiteral("スキャン待ち") &&
               Text(window, QStringLiteral("Outcome1")) == QStringLiteral("スキャン待ち");
      },
      30000));
  EXPECT_NE(window.findChild<QLabel*>(QStringLiteral("Outcome0"))
                ->styleSheet()
                .indexOf(QStringLiteral("#bbdefb")),
            -1);
  ASSERT_EQ(qobject_cast<QPushButton*>(QApplication::focusWidget()),
            window.findChild<QPushButton*>(QStringLiteral("Stop")));
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("scan-b=KAV60-00000002"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("KAV60-00000001"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  EXPECT_EQ(Text(window, QStringLiteral("Name0")), QStringLiteral("scan-a"));
  EXPECT_EQ(Text(window, QStringLiteral("Serial0")), QStringLiteral("KAV60-00000001"));
  EXPECT_EQ(Text(window, QStringLiteral("Name1")), QStringLiteral("scan-b"));
  EXPECT_EQ(Text(window, QStringLiteral("Serial1")), QStringLiteral("KAV60-00000002"));
  EXPECT_EQ(Text(window, QStringLiteral("Outcome0")), QStringLiteral("更新完了 KAV60 V2.00"));
  EXPECT_EQ(Text(window, QStringLiteral("Outcome1")), QStringLiteral("更新完了 KAV60 V2.00"));
  EXPECT_EQ(window.Behaviour().ExitCode(), ExitSuccess);
  window.close();
}

// A serial scanned for the wrong port is taken back from the keyboard: Tab reaches the tile's
// 取消, shown only while its run waits for the unit, and Space presses it; the tile asks for a
// scan again and the keys stay in sight.
TEST(QtStationFace, ATilesSerialIsTakenBackWithTheKeys) {
  Bench bench;
  StationOptions options = bench.Options({"place-a"});
  options.continuous = true;
  options.askUnit = true;
  QtStationWindow window(bench.Host(), options);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(window.Behaviour().Running());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Text(window, QStringLiteral("Outcome0")) == QStringLiteral("スキャン待ち"); },
      30000));
  auto* takeBack = window.findChild<QPushButton*>(QStringLiteral("TakeBack0"));
  ASSERT_TRUE(takeBack);
  EXPECT_FALSE(takeBack->isVisible()) << "no serial to take back yet";
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("KAV60-00000011"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return takeBack->isVisible(); }, 30000));
  EXPECT_EQ(Text(window, QStringLiteral("Name0")), QStringLiteral("place-a"));
  EXPECT_EQ(Text(window, QStringLiteral("Serial0")), QStringLiteral("KAV60-00000011"));
  for (int tabs = 0; tabs < 12 && QApplication::focusWidget() != takeBack; ++tabs) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), takeBack);
  QTest::keyClick(takeBack, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return Text(window, QStringLiteral("Outcome0")) == QStringLiteral("スキャン待ち") &&
               Text(window, QStringLiteral("Serial0")).isEmpty();
      },
      30000));
  EXPECT_FALSE(takeBack->isVisible());
  EXPECT_EQ(Text(window, QStringLiteral("Notice")),
            QStringLiteral("KAV60-00000011 の place-a への割り当てを取り消しました"));
  ExpectFocusKept(window);
  EXPECT_TRUE(QApplication::focusWidget()->isVisible());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  window.close();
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
  EXPECT_EQ(Text(window, QStringLiteral("ImageLabel")), QStringLiteral("ジョブ(&F):"));
  // The job is checked off the GUI thread.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return Text(window, QStringLiteral("ImageAbout")) != QStringLiteral("確認しています…");
  }));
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

// Sixteen ports on the line's screens: every tile in view without a scroll bar, of one size
// in rows and columns, every text whole or whole in its tile's tooltip; and the day's units
// beside them. Qt's sizes are logical pixels: 1366 x 768 at 144 dpi is a scale of 1.5.
TEST(QtStationFace, SixteenTilesFitTheLinesScreens) {
  const struct {
    const char* what;
    int width, height;
  } screens[] = {
      {"1024 x 600", 1024, 560},
      {"1366 x 768", 1366, 700},
      {"1366 x 768 at 144 dpi", 911, 472},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.what);
    Bench bench;
    std::vector<std::string> ports;
    for (int i = 0; i < 16; ++i) {
      // One name long enough to be cut short in any tile.
      ports.push_back((i == 5 ? std::string(300, 'n') + "-" : "") + "good-" + std::to_string(i));
    }
    QtStationWindow window(bench.Host(), bench.Options(ports));
    window.resize(screen.width, screen.height);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Behaviour().Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
    QApplication::processEvents();
    EXPECT_EQ(window.width(), screen.width) << "a long name widened the window";
    const auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("Tiles"));
    ASSERT_TRUE(scroll);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible()) << "the tiles scroll";
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "the tiles scroll";
    std::vector<const QWidget*> tiles;
    for (int i = 0; i < 16; ++i) {
      tiles.push_back(window.findChild<QWidget*>(QStringLiteral("Tile%1").arg(i)));
      ASSERT_TRUE(tiles.back()) << i;
    }
    int columns = 0;
    for (const QWidget* tile : tiles) columns += tile->y() == tiles[0]->y() ? 1 : 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      SCOPED_TRACE(i);
      const QWidget& tile = *tiles[i];
      EXPECT_TRUE(tile.isVisible());
      EXPECT_EQ(tile.size(), tiles[0]->size());
      EXPECT_EQ(tile.y(), tiles[i / columns * columns]->y()) << "a row out of line";
      EXPECT_EQ(tile.x(), tiles[i % columns]->x()) << "a column out of line";
      EXPECT_LE(tile.geometry().right(), scroll->viewport()->width());
      EXPECT_LE(tile.geometry().bottom(), scroll->viewport()->height());
      EXPECT_GE(tile.width(), 136);
      for (const QLabel* label : tile.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        EXPECT_TRUE(tile.rect().contains(label->geometry())) << label->text().toStdString();
        QString shown = label->text();
        if (shown.endsWith(QChar(0x2026))) shown.chop(1);
        EXPECT_TRUE(tile.toolTip().contains(shown))
            << shown.toStdString() << " is not in its tile's tooltip "
            << tile.toolTip().toStdString();
      }
    }
    EXPECT_TRUE(tiles[5]->toolTip().contains(QString(300, QLatin1Char('n'))));
    // The units of each port whole, even in the narrowest tiles.
    for (int i = 0; i < 16; ++i) {
      const auto* counts = tiles[i]->findChild<QLabel*>(QStringLiteral("Counts%1").arg(i));
      ASSERT_TRUE(counts) << i;
      // The long name is no good one: its unit fails.
      EXPECT_EQ(counts->text().toStdString(),
                i == 5 ? "更新 0  失敗 1  中断 0" : "更新 1  失敗 0  中断 0")
          << i;
    }
    // The day's units beside the tiles, read from the records as the units ended.
    const auto* units = window.findChild<QTableWidget*>(QStringLiteral("ShiftUnits"));
    ASSERT_TRUE(units);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return units->rowCount() == 8 && units->item(0, 2)->text() == QStringLiteral("更新");
        },
        10000))
        << units->rowCount() << " rows, the newest "
        << (units->rowCount() > 0 ? units->item(0, 2)->text().toStdString() : "");
    EXPECT_TRUE(units->isVisible());
    EXPECT_LE(units->mapTo(&window, QPoint(units->width(), 0)).x(), scroll->x());
    EXPECT_GT(units->height(), 40);
  }
}

// More ports than a small screen shows: the tiles scroll, the line over them names the ports
// that need the operator, and a failed port's tile far down is reached by scrolling, its
// reason whole in its tooltip when its line cuts it short.
TEST(QtStationFace, TilesThatDoNotFitScrollUnderTheLineOfPortsThatNeedTheOperator) {
  Bench bench;
  std::vector<std::string> ports;
  for (int i = 0; i < 40; ++i) {
    ports.push_back((i == 2 || i == 38 ? "bad-" : "good-") + std::to_string(i));
  }
  QtStationWindow window(bench.Host(), bench.Options(ports));
  window.resize(1024, 560);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.Behaviour().Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  QApplication::processEvents();
  auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("Tiles"));
  ASSERT_TRUE(scroll);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible()) << "40 tiles fit 1024 x 600";
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  const auto* attention = window.findChild<QLabel*>(QStringLiteral("Attention"));
  ASSERT_TRUE(attention);
  EXPECT_TRUE(attention->isVisible());
  EXPECT_EQ(attention->text(), QStringLiteral("確認が必要なポート: bad-2, bad-38"));
  EXPECT_LE(attention->geometry().bottom(), scroll->geometry().top()) << "over the tiles";
  EXPECT_GE(attention->x(), scroll->x());

  const auto* failed = window.findChild<QWidget*>(QStringLiteral("Tile38"));
  ASSERT_TRUE(failed);
  const auto inView = [&] {
    const QRect shown(failed->mapTo(scroll->viewport(), QPoint(0, 0)), failed->size());
    return scroll->viewport()->rect().contains(shown);
  };
  EXPECT_FALSE(inView()) << "the last row is in view without scrolling";
  bar->setValue(bar->maximum());
  QApplication::processEvents();
  EXPECT_TRUE(inView()) << "scrolled to its end, the last row is not in view";
  const auto* outcome = failed->findChild<QLabel*>(QStringLiteral("Outcome38"));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->isVisible());
  const QString reason = QStringLiteral("失敗: KAVの検出に失敗しました");
  QString shown = outcome->text();
  if (shown.endsWith(QChar(0x2026))) shown.chop(1);
  EXPECT_TRUE(reason.startsWith(shown) && !shown.isEmpty()) << shown.toStdString();
  EXPECT_TRUE(shown == reason || failed->toolTip().contains(reason))
      << "the reason is cut short, and its tooltip says " << failed->toolTip().toStdString();
  EXPECT_NE(outcome->styleSheet().indexOf(QStringLiteral("#c62828")), -1);
}

// The day's units: an error too long for its column is whole in its cell's tooltip.
TEST(QtStationFace, TheDaysUnitsSayTheirErrorsWholeInTooltips) {
  Bench bench;
  QtStationWindow window(bench.Host(), bench.Options({"bad-1"}));
  window.resize(1024, 560);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.Behaviour().Start();
  const auto* units = window.findChild<QTableWidget*>(QStringLiteral("ShiftUnits"));
  ASSERT_TRUE(units);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !window.Behaviour().Running() && units->rowCount() == 1 &&
               units->item(0, 2)->text() == QStringLiteral("失敗");
      },
      30000));
  EXPECT_EQ(units->item(0, 3)->toolTip(), QStringLiteral("KAVの検出に失敗しました"));
  const auto* totals = window.findChild<QLabel*>(QStringLiteral("ShiftTotals"));
  ASSERT_TRUE(totals);
  EXPECT_FALSE(totals->isVisible()) << "a unit without a serial has no yield";
}

// The day's units named by serial, over the day's list: how many, and their yields.
TEST(QtStationFace, TheDaysTotalsShowTheUnitsAndTheirYields) {
  Bench bench;
  ASSERT_TRUE(bench.RecordScannedShift());
  QtStationWindow window(bench.Host(), bench.Options({"good-a"}));
  window.resize(1024, 560);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto* totals = window.findChild<QLabel*>(QStringLiteral("ShiftTotals"));
  ASSERT_TRUE(totals);
  EXPECT_TRUE(QTest::qWaitFor([&] { return totals->isVisible(); }, 10000));
  EXPECT_EQ(totals->text(), QStringLiteral("個体 2台  初回合格率 50.0 %  最終合格率 100.0 %"));
  const auto* adapters = window.findChild<QWidget*>(QStringLiteral("ShiftAdapters"));
  ASSERT_TRUE(adapters);
  EXPECT_LE(totals->mapTo(&window, QPoint(0, totals->height())).y(),
            adapters->mapTo(&window, QPoint(0, 0)).y())
      << "over the adapters";
}

// The keys: the focus in sight on an enabled control from the first moment and after every
// Tab, each labelled control reached by its Alt key, Enter and Space pressing the button with
// the focus (a tile's 停止 too), and the keys kept in sight after it.
TEST(QtStationFace, EveryControlTakesItsKeysAndTheFocusStaysInSight) {
  Bench bench;
  QtStationWindow window(bench.Host(), bench.Options({"hold-a", "hold-b"}));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto focused = [] {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                       : std::string("(none)");
  };
  const auto inSight = [&] {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr && focus != &window && focus->isEnabled() && focus->isVisible() &&
           focus->window() == &window;
  };
  EXPECT_EQ(focused(), "Start");
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_TRUE(inSight()) << "after " << i + 1 << " Tabs: " << focused();
  }
  const struct {
    Qt::Key key;
    const char* control;
  } alts[] = {{Qt::Key_F, "ImagePath"}, {Qt::Key_P, "Ports"}, {Qt::Key_C, "Continuous"}};
  for (const auto& alt : alts) {
    QTest::keyClick(&window, alt.key, Qt::AltModifier);
    EXPECT_EQ(focused(), alt.control);
  }
  // Alt+C also ticks 治具モード: untick it again.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Behaviour().Controls().continuous; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(window.Behaviour().Controls().continuous);
  // And Alt+W 再書き込みを許可, left unticked too.
  QTest::keyClick(&window, Qt::Key_W, Qt::AltModifier);
  EXPECT_EQ(focused(), "Again");
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.Behaviour().Controls().again; }));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(window.Behaviour().Controls().again);
  QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const auto* status = window.findChild<QLabel*>(QStringLiteral("Status1"));
    return status && status->text() == QStringLiteral("ファームウェアを書き込み中です");
  }));
  EXPECT_EQ(focused(), "Stop");
  auto* stopFirst = window.findChild<QPushButton*>(QStringLiteral("StopPort0"));
  ASSERT_TRUE(stopFirst);
  stopFirst->setFocus();
  QTest::keyClick(stopFirst, Qt::Key_Return);
  EXPECT_FALSE(stopFirst->isEnabled()) << "Enter did not press the tile's 停止";
  EXPECT_EQ(focused(), "Stop") << "the keys went out of sight";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Text(window, QStringLiteral("Outcome0")) == QStringLiteral("中断"); }));
  EXPECT_TRUE(window.Behaviour().Running()) << "the other port stopped too";
  auto* stopSecond = window.findChild<QPushButton*>(QStringLiteral("StopPort1"));
  stopSecond->setFocus();
  QTest::keyClick(stopSecond, Qt::Key_Space);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.Behaviour().Running(); }, 30000));
  EXPECT_TRUE(inSight()) << focused();
  EXPECT_EQ(focused(), "Start");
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
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return Text(window, QStringLiteral("ImageAbout")).startsWith(QStringLiteral("KAV60"));
  })) << Text(window, QStringLiteral("ImageAbout")).toStdString();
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
