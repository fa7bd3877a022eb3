// The station window's behaviour over a screen double, with a double of kavflash for the
// ports' runs: what starts, what is refused, what each tile shows, stopping and closing.
#include "apps/kavstation/StationWindow.h"
#include "services/store/UnitOutcome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "apps/kavstation/ShiftReader.h"
#include "apps/kavstation/StationSettings.h"
#include "platform/host/ChildProcess.h"
#include "services/recording/Recording.h"
#include "services/runs/ExitCodes.h"
#include "tests/apps/kavstation/ScreenDouble.h"
#include "tests/support/IsOk.h"
#include "tests/support/JobBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"
#include "tools/ImageWriter.h"

namespace {

using namespace std::chrono_literals;

// station_flash_double is built beside this program.
std::string FlashDoublePath() {
  std::string path = host::CurrentProgramPath();
  constexpr std::string_view Name = "stationui_tests";
  return path.replace(path.rfind(Name), Name.size(), "station_flash_double");
}

// A window over the double of kavflash, a machine with `present` ports, and files of its
// own: a good image, the settings, the records.
struct Bench {
  explicit Bench(std::vector<host::SerialPortInfo> present = {}) : machine(std::move(present)) {
    WriteBytes(image, MakeImageFile(NormalImage("60", 2048)));
  }
  StationWindow::Host Host(
      std::function<StationWindow::Clock::time_point()> clock = StationWindow::Clock::now) {
    return {FlashDoublePath(), [this] { return machine; }, settings, std::move(clock)};
  }
  StationOptions Options(std::vector<std::string> ports, bool continuous = false) {
    StationOptions options;
    options.image = image;
    options.ports = std::move(ports);
    options.continuous = continuous;
    options.record = records;
    return options;
  }
  std::vector<UnitRecord> Records() {
    const Result<RecordsRead> read = ReadRecords(records, {});
    EXPECT_TRUE(IsOk(read));
    return read ? read->rows : std::vector<UnitRecord>{};
  }

  TempDir dir;
  std::vector<host::SerialPortInfo> machine;
  const std::string image = dir.File("image.kav");
  const std::string settings = dir.File("kavstation.conf");
  const std::string records = dir.File("units.sqlite");
  ScreenDouble screen;
};

// The image the window was given has been checked.
bool ImageChecked(const ScreenDouble& screen) { return screen.imageAbout != "確認しています…"; }

bool Every(const std::vector<TileView>& tiles, const std::function<bool(const TileView&)>& is) {
  return !tiles.empty() && std::all_of(tiles.begin(), tiles.end(), is);
}

// How each tile ended: its tone and its outcome in words.
struct Ended {
  TileTone tone;
  std::string outcome;
  bool operator==(const Ended&) const = default;
};

std::vector<Ended> EndedTiles(const std::vector<TileView>& tiles) {
  std::vector<Ended> ended;
  for (const TileView& tile : tiles) ended.push_back({tile.tone, tile.outcome});
  return ended;
}

const Ended Updated{TileTone::Succeeded, "更新完了 KAV60 V2.00"};
const Ended Cancelled{TileTone::Cancelled, "中断"};

// A station that runs to its end, each with what the operator does while it runs.
struct Situation {
  const char* what;
  std::vector<std::string> ports;
  bool continuous;
  // Once every tile shows this, the operator acts.
  std::function<bool(const TileView&)> ready;
  std::function<void(StationWindow&)> act;
  std::vector<Ended> ended;
  int exitCode;
  std::size_t records;
};

bool Writing(const TileView& tile) { return tile.inUnit && tile.percent == 10; }

const Situation Situations[] = {
    {"one port failing among good ones",
     {"good-a", "bad-b", "good-c"},
     false,
     nullptr,
     nullptr,
     {Updated, {TileTone::Failed, "失敗: KAVの検出に失敗しました"}, Updated},
     ExitFailed,
     3},
    {"stop all while writing",
     {"hold-a", "hold-b"},
     false,
     Writing,
     [](StationWindow& window) { window.Stop(); },
     {Cancelled, Cancelled},
     ExitCancelled,
     2},
    {"Esc while writing",
     {"hold-a", "hold-b"},
     false,
     Writing,
     [](StationWindow& window) {
       window.Key(StationKey::Escape, true);
       window.Key(StationKey::Escape, false);
     },
     {Cancelled, Cancelled},
     ExitCancelled,
     2},
    {"fixture mode: a unit updated, taken away, the adapter pulled, then stopped",
     {"fixture-a"},
     true,
     [](const TileView& tile) { return tile.status == "the serial adapter was disconnected"; },
     [](StationWindow& window) { window.Stop(); },
     {Updated},
     ExitSuccess,
     1},
};

TEST(StationWindowTest, AStationRunsToItsEndAsTheOperatorLetsIt) {
  for (const Situation& c : Situations) {
    Bench bench;
    StationOptions options = bench.Options(c.ports, c.continuous);
    options.start = true;
    options.closeWhenDone = true;
    StationWindow window(bench.screen, bench.Host(), options);
    window.Opened();
    ASSERT_TRUE(window.Running()) << c.what << ": " << testing::PrintToString(bench.screen.errors);
    EXPECT_EQ(bench.screen.focus, StationFocus::Window) << c.what;
    EXPECT_FALSE(bench.screen.controls.choosing) << c.what;
    if (c.ready) {
      ASSERT_TRUE(bench.screen.Pump([&] { return Every(bench.screen.tiles, c.ready); })) << c.what;
      EXPECT_TRUE(bench.screen.controls.canStop) << c.what;
      EXPECT_FALSE(window.CloseQuery()) << c.what;
      c.act(window);
      EXPECT_FALSE(bench.screen.controls.canStop) << c.what << ": one press asks once";
    }
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); })) << c.what;
    EXPECT_EQ(EndedTiles(bench.screen.tiles), c.ended) << c.what;
    for (const TileView& tile : bench.screen.tiles) {
      EXPECT_EQ(tile.status, "終了しました") << c.what << ": " << tile.name;
      EXPECT_EQ(tile.timeLeft, "") << c.what << ": " << tile.name;
    }
    EXPECT_EQ(window.ExitCode(), c.exitCode) << c.what;
    EXPECT_EQ(bench.screen.notice.rfind("終了しました: ", 0), 0u)
        << c.what << ": " << bench.screen.notice;
    // The failed port, summed up for a grid too long to see.
    EXPECT_EQ(bench.screen.attention, c.exitCode == ExitFailed
                                          ? "確認が必要なポート: " + bench.screen.tiles.at(1).name
                                          : "")
        << c.what;
    EXPECT_TRUE(bench.screen.closed) << c.what << ": closed when done";
    EXPECT_TRUE(window.CloseQuery()) << c.what;
    EXPECT_TRUE(bench.screen.controls.choosing) << c.what;
    EXPECT_EQ(bench.Records().size(), c.records) << c.what;
  }
}

TEST(StationWindowTest, AStopForOnePortLeavesTheOthersWriting) {
  Bench bench;
  StationWindow window(bench.screen, bench.Host(), bench.Options({"hold-a", "hold-b"}));
  window.Key(StationKey::Enter, false);
  ASSERT_TRUE(bench.screen.Pump([&] { return Every(bench.screen.tiles, Writing); }));
  EXPECT_EQ(bench.screen.focus, StationFocus::Stop);
  window.StopPort(0);
  EXPECT_FALSE(bench.screen.tiles[0].stoppable);
  EXPECT_EQ(bench.screen.focus, StationFocus::Stop) << "the keys go on to 停止";
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.tiles[0].ended; }));
  EXPECT_EQ(bench.screen.tiles[0].tone, TileTone::Cancelled);
  EXPECT_TRUE(Writing(bench.screen.tiles[1]));
  EXPECT_TRUE(bench.screen.tiles[1].stoppable);
  EXPECT_TRUE(bench.screen.controls.canStop);
  window.StopPort(1);
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(EndedTiles(bench.screen.tiles), (std::vector<Ended>{Cancelled, Cancelled}));
  EXPECT_FALSE(bench.screen.closed) << "closes only when asked to";
  EXPECT_EQ(bench.screen.focus, StationFocus::Start);
}

// SIGTERM or Ctrl-C to kavstation: its units end as 停止 ends them, are recorded, and the
// window closes once the station has; a second request stops every run at once.
TEST(StationWindowTest, TheSystemsRequestToEndStopsEveryPortThenCloses) {
  for (const int requests : {1, 2}) {
    SCOPED_TRACE(std::to_string(requests) + " request(s)");
    Bench bench;
    StationWindow window(bench.screen, bench.Host(), bench.Options({"hold-a", "hold-b"}));
    window.Key(StationKey::Enter, false);
    ASSERT_TRUE(bench.screen.Pump([&] { return Every(bench.screen.tiles, Writing); }));
    for (int i = 0; i < requests; ++i) window.RequestEnd();
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
    EXPECT_TRUE(bench.screen.closed);
    EXPECT_EQ(window.ExitCode(), ExitCancelled);
    if (requests == 1) {
      EXPECT_EQ(EndedTiles(bench.screen.tiles), (std::vector<Ended>{Cancelled, Cancelled}));
      EXPECT_EQ(bench.screen.notice, "終了しました: 更新 0台  失敗 0台  中断 2台");
    }
    const std::vector<UnitRecord> rows = bench.Records();
    EXPECT_EQ(rows.size(), 2u);
    for (const UnitRecord& row : rows) {
      EXPECT_NE(row.outcome, UnitOutcomeName(UnitOutcome::InProgress)) << row.device;
    }
  }
}

TEST(StationWindowTest, TheSystemsRequestToEndClosesAnIdleWindowAtOnce) {
  Bench bench;
  StationWindow window(bench.screen, bench.Host(), bench.Options({"hold-a"}));
  window.RequestEnd();
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.closed; }));
}

// The day's units come from the records: read when the window starts and again as units end,
// so that a window opened later shows what an earlier one wrote.
TEST(StationWindowTest, ShowsTheDaysUnitsFromTheRecords) {
  Bench bench;
  {
    StationWindow window(bench.screen, bench.Host(), bench.Options({"good-a", "bad-b"}));
    ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.shiftDraws > 0; }));
    EXPECT_EQ(bench.screen.shift, ShiftView{}) << "no records yet";
    EXPECT_FALSE(std::filesystem::exists(bench.records)) << "reading makes no file";
    window.Start();
    ASSERT_TRUE(bench.screen.Pump([&] {
      return !window.Running() && bench.screen.shift.units.size() == 2 &&
             bench.screen.shift.units[0].tone != TileTone::Busy &&
             bench.screen.shift.units[1].tone != TileTone::Busy;
    }));
  }
  ASSERT_EQ(bench.screen.shift.adapters.size(), 2u);
  // The failed port's first, named as it was recorded (Windows spells its ports in capitals).
  const std::vector<UnitRecord> rows = bench.Records();
  const auto failed = std::find_if(rows.begin(), rows.end(),
                                   [](const UnitRecord& row) { return row.outcome == "failed"; });
  ASSERT_NE(failed, rows.end());
  EXPECT_EQ(bench.screen.shift.adapters[0].adapter, failed->device);
  EXPECT_EQ(bench.screen.shift.adapters[0].counts, "更新 0台  失敗 1台");
  EXPECT_EQ(bench.screen.shift.adapters[1].counts, "更新 1台  失敗 0台");

  ScreenDouble later;
  StationWindow window(later, bench.Host(), bench.Options({"good-a"}));
  ASSERT_TRUE(later.Pump([&] { return later.shiftDraws > 0; }));
  EXPECT_EQ(later.shift, bench.screen.shift);
}

// A run that ends without telling its outcome (a console closed, a crash) is said in Japanese,
// and its tile, the day's list and its record agree that its unit was interrupted, while the
// station's other ports go on writing.
TEST(StationWindowTest, ARunThatEndsWithoutAnOutcomeIsInterruptedOnTheTileTheListAndTheRecord) {
  Bench bench;
  StationWindow window(bench.screen, bench.Host(), bench.Options({"gone-a", "hold-b"}));
  window.Start();
  std::optional<ShiftUnit> listed;
  ASSERT_TRUE(bench.screen.Pump([&] {
    for (const ShiftUnit& unit : bench.screen.shift.units) {
      if (unit.port == "gone-a" && unit.tone != TileTone::Busy) listed = unit;
    }
    return listed && bench.screen.tiles.size() == 2 && bench.screen.tiles[0].ended;
  }));
  EXPECT_TRUE(window.Running());
  const std::string why = "結果を伝えずに更新が終わりました (終了コード 3)";
  EXPECT_EQ(bench.screen.tiles[0].outcome, "途中で終了: " + why);
  EXPECT_EQ(bench.screen.tiles[0].tone, TileTone::Failed);
  EXPECT_EQ(listed->outcome, "途中で終了");
  EXPECT_EQ(listed->detail, "(" + why + ")");
  EXPECT_EQ(listed->tone, TileTone::Failed);
  window.StopPort(1);
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  const std::vector<UnitRecord> rows = bench.Records();
  const auto record = std::find_if(rows.begin(), rows.end(),
                                   [](const UnitRecord& row) { return row.port == "gone-a"; });
  ASSERT_NE(record, rows.end());
  EXPECT_EQ(record->outcome, "interrupted");
  // The record keeps its words in English, as scripts read them.
  EXPECT_EQ(record->reason, "the run ended without an outcome (exit code 3)");
}

// A store that cannot be read is no units of the day and a problem; why also goes to stderr
// under kavstation's own name, not kavflash's.
TEST(StationWindowTest, ARecordThatCannotBeReadShowsNoUnitsAndSaysWhyAsKavstation) {
  TempDir dir;
  const std::string notRecords = dir.File("notes.sqlite");
  std::ofstream(notRecords, std::ios::binary) << "not a database at all\n";
  std::promise<ShiftRead> delivered;
  std::future<ShiftRead> read = delivered.get_future();
  testing::internal::CaptureStderr();
  std::uint64_t request = 0;
  {
    ShiftReader reader(
        notRecords, [&](ShiftRead shown) { delivered.set_value(std::move(shown)); }, 0ms);
    request = reader.Request();
    ASSERT_EQ(read.wait_for(10s), std::future_status::ready);
  }
  const std::string told = testing::internal::GetCapturedStderr();
  const ShiftRead got = read.get();
  EXPECT_EQ(got.view, ShiftView{});
  EXPECT_NE(got.problem.find(notRecords), std::string::npos) << got.problem;
  EXPECT_EQ(got.answers, request);
  // In the user's language, which a Japanese Windows running the tests has.
  EXPECT_EQ(told.rfind("kavstation: ", 0), 0u) << told;
  EXPECT_NE(told.find(notRecords), std::string::npos) << told;
  EXPECT_TRUE(told.ends_with("\n")) << told;
  EXPECT_EQ(told.find("kavflash:"), std::string::npos) << told;
}

// What keeps a station from starting: the window says why, and nothing runs.
struct Refusal {
  const char* what;
  std::function<void(Bench&, StationOptions&, StationWindow::Host&)> arrange;
  std::string error;
  // What a script that started the window with --start --close-when-done gets.
  int exitCode;
};

const Refusal Refusals[] = {
    {"an image that is not one",
     [](Bench& bench, StationOptions&, StationWindow::Host&) {
       WriteBytes(bench.image, {'n', 'o'});
     },
     "ファームウェアが読み込めません\n", ExitImageRefused},
    {"no image",
     [](Bench&, StationOptions& options, StationWindow::Host&) { options.image.clear(); },
     "ファームウェアが読み込めません\n", ExitImageRefused},
    {"no port",
     [](Bench&, StationOptions& options, StationWindow::Host&) { options.ports.clear(); },
     "ポートを選んでください。", ExitUsage},
    {"two names of one port",
     [](Bench& bench, StationOptions& options, StationWindow::Host&) {
       WriteBytes(bench.dir.File("good-a"), {});
       std::error_code noLinks;
       std::filesystem::create_symlink(bench.dir.File("good-a"), bench.dir.File("link"), noLinks);
       // Where links cannot be made (Windows without the right): two spellings of one port
       // (those of a COM port are one in the list already).
       options.ports =
           noLinks ? std::vector<std::string>{"CNCA0", "\\\\.\\cnca0"}
                   : std::vector<std::string>{bench.dir.File("good-a"), bench.dir.File("link")};
     },
     "ポートを確認してください。\nポート ", ExitUsage},
    {"no kavflash",
     [](Bench& bench, StationOptions&, StationWindow::Host& host) {
       host.flasher = bench.dir.File("kavflash");
     },
     "kavflash が見つかりません。\n", ExitFailed},
    {"a record that cannot be opened",
     [](Bench& bench, StationOptions& options, StationWindow::Host&) {
       options.record = bench.dir.Path().string();
     },
     "記録を開けません。\n", ExitRecords},
};

TEST(StationWindowTest, WhatKeepsAStationFromStartingIsToldAndNothingStarts) {
  for (const Refusal& c : Refusals) {
    Bench bench;
    StationOptions options = bench.Options({"good-a"});
    StationWindow::Host host = bench.Host();
    c.arrange(bench, options, host);
    StationWindow window(bench.screen, host, options);
    window.Start();
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); })) << c.what;
    ASSERT_EQ(bench.screen.errors.size(), 1u) << c.what;
    EXPECT_EQ(bench.screen.errors[0].rfind(c.error, 0), 0u)
        << c.what << ": " << bench.screen.errors[0];
    EXPECT_TRUE(bench.screen.tiles.empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(bench.settings)) << c.what << ": the choice was kept";
  }
}

// No one answers a box for a script: the window closes with the reason and an exit code.
// Without --close-when-done, --start is the operator's and gets the box.
TEST(StationWindowTest, AScriptsStartThatIsRefusedClosesTheWindowWithTheReason) {
  for (const Refusal& c : Refusals) {
    for (const bool closeWhenDone : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (closeWhenDone ? ", closing when done" : ""));
      Bench bench;
      StationOptions options = bench.Options({"good-a"});
      options.start = true;
      options.closeWhenDone = closeWhenDone;
      StationWindow::Host host = bench.Host();
      c.arrange(bench, options, host);
      StationWindow window(bench.screen, host, options);
      window.Opened();
      ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
      EXPECT_EQ(bench.screen.closed, closeWhenDone);
      EXPECT_EQ(bench.screen.errors.size(), closeWhenDone ? 0u : 1u);
      if (!closeWhenDone) {
        EXPECT_EQ(window.Refusal(), "");
        continue;
      }
      EXPECT_EQ(window.ExitCode(), c.exitCode);
      std::string oneLine = c.error;
      if (const auto at = oneLine.find('\n'); at != std::string::npos) oneLine.replace(at, 1, ": ");
      EXPECT_EQ(window.Refusal().rfind(oneLine, 0), 0u) << window.Refusal();
      EXPECT_EQ(window.Refusal().find('\n'), std::string::npos) << window.Refusal();
    }
  }
}

// The check of the kept image ends after the window opened: a refusal moves the keys off the
// 開始 it disables, an image taken leaves them wherever the operator has put them meanwhile, so
// that a Space meant for another control never presses 開始.
TEST(StationWindowTest, AnImageCheckedLateMovesTheKeysOnlyOffADisabledStart) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "taken");
    Bench bench;
    if (refused) WriteBytes(bench.image, {'n', 'o'});
    StationWindow window(bench.screen, bench.Host(), bench.Options({"good-a"}));
    EXPECT_EQ(bench.screen.focus, StationFocus::Start);
    // Where the face says the operator's Tab took the keys: none of the window's own places.
    bench.screen.focus = StationFocus::Window;
    ASSERT_TRUE(bench.screen.Pump([&] { return ImageChecked(bench.screen); }));
    EXPECT_EQ(bench.screen.focus, refused ? StationFocus::Image : StationFocus::Window);
  }
}

TEST(StationWindowTest, ARefusedImageSaysWhyAndCannotBeStarted) {
  Bench bench;
  WriteBytes(bench.dir.File("bad.kav"), {'n', 'o'});
  StationWindow window(bench.screen, bench.Host(), bench.Options({"good-a"}));
  EXPECT_EQ(bench.screen.imagePath, bench.image);
  EXPECT_EQ(bench.screen.imageAbout, "確認しています…");
  EXPECT_TRUE(bench.screen.controls.canStart) << "while the image is read: a start reads it again";
  ASSERT_TRUE(bench.screen.Pump([&] { return ImageChecked(bench.screen); }));
  EXPECT_EQ(bench.screen.imageAbout, "KAV60  2048 バイト  通常速度");
  EXPECT_TRUE(bench.screen.controls.canStart);
  EXPECT_EQ(bench.screen.focus, StationFocus::Start);
  window.ChooseImage(bench.dir.File("bad.kav"));
  ASSERT_TRUE(bench.screen.Pump([&] { return ImageChecked(bench.screen); }));
  EXPECT_EQ(bench.screen.imageAbout.rfind("ファームウェアが読み込めません: ", 0), 0u)
      << bench.screen.imageAbout;
  EXPECT_FALSE(bench.screen.controls.canStart);
  EXPECT_EQ(window.FocusTarget(), StationFocus::Image) << "開始 cannot take the keys";
}

// A job signed for the bench's image, and the bench trusting its key.
struct JobStation {
  JobStation() {
    const std::string digest = jobs.WriteImage("kav60.kav", NormalImage("60", 2048));
    job = jobs.WriteJob("kav60.kavjob", JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest),
                        "release", "released 2027-01-03");
  }
  JobBench jobs;
  const ScopedEnvironment trust{"KAVFLASH_CONFIG_DIR", jobs.Trust()};
  std::string job;
  Bench bench;
};

TEST(StationWindowTest, AJobShowsItsNameAndSignerAndRunsWithEveryRowCarryingIt) {
  JobStation station;
  StationOptions options = station.bench.Options({"good-a", "good-b", "good-c"});
  options.image.clear();
  options.job = station.job;
  StationWindow window(station.bench.screen, station.bench.Host(), options);
  EXPECT_EQ(station.bench.screen.imagePath, station.job);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
  EXPECT_EQ(station.bench.screen.imageAbout,
            "ジョブ KAV60 V2.00  署名 " + station.jobs.KeyId("release") +
                " (released 2027-01-03)  KAV60  2048 バイト  通常速度");
  EXPECT_TRUE(station.bench.screen.controls.canStart);
  window.Key(StationKey::Enter, false);
  ASSERT_TRUE(window.Running()) << testing::PrintToString(station.bench.screen.errors);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(EndedTiles(station.bench.screen.tiles),
            (std::vector<Ended>{Updated, Updated, Updated}));
  const std::vector<UnitRecord> rows = station.bench.Records();
  ASSERT_EQ(rows.size(), 3u);
  for (const UnitRecord& row : rows) {
    EXPECT_EQ(row.jobName, "KAV60 V2.00");
    EXPECT_EQ(row.jobSha256.size(), 64u);
    EXPECT_EQ(row.jobKey, station.jobs.KeyId("release"));
  }
}

TEST(StationWindowTest, ARefusedJobSaysWhyAndNothingStarts) {
  JobStation station;
  std::filesystem::remove(station.job + ".minisig");
  StationOptions options = station.bench.Options({"good-a"});
  options.image.clear();
  options.job = station.job;
  StationWindow window(station.bench.screen, station.bench.Host(), options);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
  EXPECT_EQ(
      station.bench.screen.imageAbout.rfind("ジョブが使えません: the job has no signature", 0), 0u)
      << station.bench.screen.imageAbout;
  EXPECT_FALSE(station.bench.screen.controls.canStart);
  window.Start();
  ASSERT_TRUE(station.bench.screen.Pump([&] { return !window.Running(); }));
  ASSERT_EQ(station.bench.screen.errors.size(), 1u);
  EXPECT_EQ(station.bench.screen.errors[0].rfind("ジョブが使えません\n", 0), 0u)
      << station.bench.screen.errors[0];
  EXPECT_TRUE(station.bench.screen.tiles.empty());
}

TEST(StationWindowTest, InProductionModeOnlyAJobIsTaken) {
  JobStation station;
  station.jobs.SetProduction(true);
  StationWindow window(station.bench.screen, station.bench.Host(),
                       station.bench.Options({"good-a"}));
  ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
  EXPECT_EQ(station.bench.screen.imageAbout.rfind(
                "ジョブが使えません: this bench is in production mode", 0),
            0u)
      << station.bench.screen.imageAbout;
  EXPECT_FALSE(station.bench.screen.controls.canStart);
  window.Start();
  ASSERT_TRUE(station.bench.screen.Pump([&] { return !window.Running(); }));
  ASSERT_EQ(station.bench.screen.errors.size(), 1u);
  EXPECT_NE(station.bench.screen.errors[0].find("production mode"), std::string::npos);
  window.ChooseImage(station.job);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
  EXPECT_TRUE(station.bench.screen.controls.canStart);
  window.Start();
  ASSERT_TRUE(window.Running()) << testing::PrintToString(station.bench.screen.errors);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(EndedTiles(station.bench.screen.tiles), std::vector<Ended>{Updated});
}

// The chosen file's box is called what it takes: a job in production mode, or while it holds
// one; else an image. Its Alt key stays the same.
TEST(StationWindowTest, TheChosenFilesBoxIsCalledAJobsWhileItTakesOne) {
  const struct {
    bool production;
    bool job;
    const char* label;
  } cases[] = {
      {false, false, "ファームウェア(&F):"},
      {false, true, "ジョブ(&F):"},
      {true, false, "ジョブ(&F):"},
      {true, true, "ジョブ(&F):"},
  };
  for (const auto& c : cases) {
    JobStation station;
    station.jobs.SetProduction(c.production);
    StationWindow window(station.bench.screen, station.bench.Host(),
                         station.bench.Options({"good-a"}));
    if (c.job) window.ChooseImage(station.job);
    ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
    EXPECT_EQ(station.bench.screen.controls.imageLabel, c.label) << c.production << " " << c.job;
    EXPECT_EQ(station_texts::AltKey(station.bench.screen.controls.imageLabel), 'f');
    if (c.job) {
      window.ChooseImage(station.bench.image);
      EXPECT_EQ(station.bench.screen.controls.imageLabel,
                c.production ? "ジョブ(&F):" : "ファームウェア(&F):")
          << c.production;
      ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
    }
  }
}

// The machine's one port: an FTDI adapter.
host::SerialPortInfo Adapter() {
  host::SerialPortInfo port;
  port.device = "/dev/ttyUSB0";
  port.vendorId = "0403";
  port.product = "FT232R";
  port.serialNumber = "FT4AB12";
  port.location = "1-2.3";
  return port;
}

TEST(StationWindowTest, TheChoiceIsKeptForTheNextStart) {
  Bench bench({Adapter()});
  {
    StationWindow window(bench.screen, bench.Host(),
                         bench.Options({"good-a", "location=9-9"}, true));
    ASSERT_EQ(bench.screen.ports.size(), 3u);
    EXPECT_EQ(bench.screen.ports[0],
              (PortChoice{"/dev/ttyUSB0", "/dev/ttyUSB0 (FT232R, serial=FT4AB12, location=1-2.3)",
                          false}));
    window.CheckPort(0, true);
    window.CheckPort(1, false);
    window.Start();
    ASSERT_TRUE(
        bench.screen.Pump([&] { return !bench.screen.tiles.empty() || !window.Running(); }));
    ASSERT_TRUE(window.Running()) << testing::PrintToString(bench.screen.errors);
    ASSERT_EQ(bench.screen.tiles.size(), 2u);
    EXPECT_EQ(bench.screen.tiles[0].adapter, "/dev/ttyUSB0 FT232R serial=FT4AB12 location=1-2.3");
    EXPECT_EQ(bench.screen.tiles[1].adapter, "") << "an adapter not plugged in";
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  }
  // The port left unticked is kept too, unticked.
  EXPECT_EQ(LoadStationChoice(bench.settings).Value(),
            (StationChoice{bench.image, {"/dev/ttyUSB0", "location=9-9"}, true, {"good-a"}}));
  ScreenDouble next;
  StationWindow window(next, bench.Host(), {});
  EXPECT_EQ(next.imagePath, bench.image);
  EXPECT_TRUE(next.controls.continuous);
  std::vector<std::string> checked;
  for (const PortChoice& port : next.ports) {
    if (port.checked) checked.push_back(port.name);
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"/dev/ttyUSB0", "location=9-9"}));
  ASSERT_EQ(next.ports.size(), 3u);
  EXPECT_EQ(next.ports[2], (PortChoice{"good-a", "good-a", false}));
}

TEST(StationWindowTest, APortIsListedAndKeptInOneSpellingHoweverItIsTyped) {
  Bench bench;
  StationWindow window(bench.screen, bench.Host(), {});
  for (const char* typed : {"ＣＯＭ５", "com05:", "COM5", "\\\\.\\com5"}) window.AddPort(typed);
  window.AddPort("com7");
  ASSERT_EQ(bench.screen.ports.size(), 2u);
  EXPECT_EQ(bench.screen.ports[0], (PortChoice{"COM5", "COM5", true}));
  EXPECT_EQ(bench.screen.ports[1], (PortChoice{"COM7", "COM7", true}));
}

// Settings that cannot be kept are said in the window, once, and the window starts empty;
// one that is not a file at all (a folder, a FIFO) is never opened: a FIFO would wait for ever.
TEST(StationWindowTest, SettingsThatCannotBeReadAreSaidAndLeftAlone) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* reason;
  } cases[] = {
      {"a folder", [](const std::string& file) { std::filesystem::create_directory(file); },
       ": 通常のファイルではありません"},
      {"larger than any choice",
       [](const std::string& file) {
         std::ofstream(file) << "image=" << std::string(64 * 1024, 'x') << "\n";
       },
       ": 設定としては大きすぎます (最大 65536 バイト)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    c.make(bench.settings);
    StationWindow window(bench.screen, bench.Host(), {});
    const std::string& notice = bench.screen.notice;
    EXPECT_EQ(notice.rfind("設定を読み込めません: ", 0), 0u) << notice;
    EXPECT_TRUE(notice.ends_with(c.reason)) << notice;
    EXPECT_EQ(bench.screen.imagePath, "");
  }
}

// A choice that cannot be kept is said when the station starts, and not again at each start.
TEST(StationWindowTest, AChoiceThatCannotBeKeptIsSaidOnce) {
  Bench bench;
  WriteBytes(bench.dir.File("file"), {});
  StationWindow::Host host = bench.Host();
  host.settingsFile = bench.dir.File("file") + "/kavstation.conf";
  StationWindow window(bench.screen, host, bench.Options({"good-a"}));
  for (const bool first : {true, false}) {
    window.Start();
    // Once prepared, the start's own notice gives way to what the station begins with.
    ASSERT_TRUE(bench.screen.Pump(
        [&] { return bench.screen.notice != "開始しています…" || !window.Running(); }));
    ASSERT_TRUE(window.Running()) << testing::PrintToString(bench.screen.errors);
    if (first) {
      EXPECT_EQ(bench.screen.notice.rfind("設定を保存できません: ", 0), 0u) << bench.screen.notice;
    } else {
      EXPECT_EQ(bench.screen.notice, "");
    }
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  }
}

TEST(StationWindowTest, ManyPortsOnAStoppedClockDrawOnceBetweenStartAndEnd) {
  Bench bench;
  std::vector<std::string> ports;
  for (int i = 0; i < 16; ++i) ports.push_back("good-" + std::to_string(i));
  const auto stopped = [] { return StationWindow::Clock::time_point(1h); };
  StationWindow window(bench.screen, bench.Host(stopped), bench.Options(ports));
  const int before = bench.screen.tileDraws;
  window.Start();
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  // At start, the first change, the end's snapshot and the end itself.
  EXPECT_EQ(bench.screen.tileDraws - before, 4);
  EXPECT_EQ(EndedTiles(bench.screen.tiles), std::vector<Ended>(16, Updated));
}

}  // namespace

namespace {

constexpr std::chrono::milliseconds JustBefore = StationWindow::AnswerWithin - 1ms;

// What the window waits for off the GUI thread, held back on the test's side (its answer is
// not pumped) until the window's clock has passed the time it gives: just before, nothing is
// said; then the window says it does not answer and goes on. An answer that comes later is
// taken as it is, or dropped for a start given up.
TEST(StationWindowTest, WhatDoesNotAnswerInTimeIsSaidAndHoldsNothingUp) {
  const struct {
    const char* what;
    // Before the wait: what the window is asked; the wait it gives it.
    std::function<void(Bench&, StationWindow&)> ask;
    std::chrono::milliseconds wait;
    // What is said, and where, once it has passed.
    std::function<std::string(const Bench&)> said;
    std::string saying;
  } cases[] = {
      {"the image", [](Bench&, StationWindow&) {}, StationWindow::AnswerWithin,
       [](const Bench& bench) { return bench.screen.imageAbout; },
       "ファームウェアが読み込めません: 応答がありません"},
      {"the day's units", [](Bench&, StationWindow&) {},
       ShiftReader::Settle + StationWindow::AnswerWithin,
       [](const Bench& bench) { return bench.screen.recordsLine; },
       "本日の記録を読めません: 応答がありません"},
      {"a start",
       [](Bench& bench, StationWindow& window) {
         ASSERT_TRUE(bench.screen.Pump(
             [&] { return ImageChecked(bench.screen) && bench.screen.shiftDraws > 0; }));
         window.Start();
       },
       StationWindow::AnswerWithin,
       [](const Bench& bench) {
         return bench.screen.errors.empty() ? std::string() : bench.screen.errors.back();
       },
       "開始できません。\nファイルまたは記録が応答しません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bench bench;
    StationWindow window(bench.screen, bench.Host(), bench.Options({"good-a"}));
    c.ask(bench, window);
    const bool starting = window.Running();
    bench.screen.Advance(c.wait - 1ms);
    EXPECT_NE(c.said(bench), c.saying);
    EXPECT_EQ(window.Running(), starting);
    bench.screen.Advance(1ms);
    EXPECT_EQ(c.said(bench), c.saying);
    EXPECT_FALSE(window.Running());
    EXPECT_TRUE(bench.screen.controls.choosing);
    // The answer, late.
    const int ran = bench.screen.ran;
    ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.ran > ran; }));
    EXPECT_FALSE(window.Running()) << "a start given up began after all";
    EXPECT_TRUE(bench.screen.tiles.empty());
  }
}

// The day's list says why it cannot be read, beside the units it showed last.
TEST(StationWindowTest, DaysUnitsThatCannotBeReadAreSaidBesideTheList) {
  Bench bench;
  std::ofstream(bench.records, std::ios::binary) << "not a database at all\n";
  testing::internal::CaptureStderr();
  StationWindow window(bench.screen, bench.Host(), bench.Options({"good-a"}));
  ASSERT_TRUE(bench.screen.Pump([&] { return !bench.screen.recordsLine.empty(); }));
  testing::internal::GetCapturedStderr();
  // The store's reason in the window's Japanese.
  EXPECT_EQ(bench.screen.recordsLine, "本日の記録を読めません: ファイル " + bench.records +
                                          " はkavflashの記録ではありません");
  EXPECT_EQ(bench.screen.shiftDraws, 0) << "the list is left as it was";
}

}  // namespace

namespace {

// A fixture whose unit was cancelled by 停止 waits for the unit to be taken away: the stop has
// been carried out, so the window no longer says it is stopping, and the tile says what its
// port does now beside the unit's outcome; stopped again, the port has ended. A port asked to
// stop on its own is not asked again by 停止, which would end its run at once.
TEST(StationWindowTest, AfterAStopTheWindowSaysWhatEachPortIsDoing) {
  Bench bench;
  StationWindow window(bench.screen, bench.Host(), bench.Options({"stay-a", "hold-b"}, true));
  window.Start();
  ASSERT_TRUE(bench.screen.Pump([&] { return Every(bench.screen.tiles, Writing); }));
  window.StopPort(0);
  EXPECT_EQ(bench.screen.tiles[0].status, "停止しています…");
  window.Stop();
  EXPECT_EQ(bench.screen.notice, "停止しています。書き込み中のKAVは中断されます。");
  ASSERT_TRUE(bench.screen.Pump([&] {
    return bench.screen.tiles[1].ended && bench.screen.tiles[0].outcome == "中断" &&
           bench.screen.tiles[0].status == "KAVを取り外してください";
  }));
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.notice.empty(); }))
      << bench.screen.notice;
  EXPECT_EQ(bench.screen.tiles[1].status, "終了しました");
  EXPECT_EQ(bench.screen.tiles[1].outcome, "中断");
  EXPECT_TRUE(bench.screen.tiles[0].stoppable);
  window.StopPort(0);
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(bench.screen.tiles[0].status, "終了しました");
  EXPECT_EQ(bench.screen.notice, "終了しました: 更新 0台  失敗 0台  中断 2台");
}

}  // namespace

namespace {

// The window's clock: the machine's, moved on by the keys a test types.
struct TypingClock {
  StationWindow::Clock::time_point operator()() const {
    return StationWindow::Clock::now() + std::chrono::milliseconds(typedFor->load());
  }
  std::shared_ptr<std::atomic<long long>> typedFor = std::make_shared<std::atomic<long long>>(0);
};

// Types `text` a character every `gap` ms, then Enter `gap` ms later.
void TypeThenEnter(StationWindow& window, const TypingClock& clock, const std::string& text,
                   int gap) {
  for (char c : text) {
    *clock.typedFor += gap;
    window.Typed(std::string(1, c));
  }
  *clock.typedFor += gap;
  if (!window.EnterEndsScan()) window.Key(StationKey::Enter, false);
}

}  // namespace

// Each tile names the serial its port holds and stands out while it waits for one.
TEST(StationWindowTest, ScansTypedWhereverTheKeysAreNameEachPortsUnit) {
  Bench bench;
  StationOptions options = bench.Options({"scan-a", "scan-b"});
  options.askUnit = true;
  const TypingClock clock;
  StationWindow window(bench.screen, bench.Host(clock), options);
  ASSERT_TRUE(bench.screen.Pump([&] { return ImageChecked(bench.screen); }));
  // Before a start a scan goes nowhere, and its Enter is the window's: it starts.
  TypeThenEnter(window, clock, "KAV60-00000009", 5);
  ASSERT_TRUE(window.Running());
  ASSERT_TRUE(bench.screen.Pump([&] {
    return Every(bench.screen.tiles, [](const TileView& t) { return t.tone == TileTone::Scan; });
  }));
  // Typed at a person's pace, it is no scan: the Enter is the window's, which starts nothing
  // while the station runs.
  TypeThenEnter(window, clock, "KAV60-00000009", 120);
  TypeThenEnter(window, clock, "scan-b=KAV60-00000002", 5);
  TypeThenEnter(window, clock, "KAV60-00000001", 5);
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  ASSERT_EQ(bench.screen.tiles.size(), 2u);
  EXPECT_EQ(bench.screen.tiles[0].name + "  " + bench.screen.tiles[0].serial,
            "scan-a  KAV60-00000001");
  EXPECT_EQ(bench.screen.tiles[1].name + "  " + bench.screen.tiles[1].serial,
            "scan-b  KAV60-00000002");
  EXPECT_EQ(EndedTiles(bench.screen.tiles), (std::vector<Ended>{Updated, Updated}));
  std::vector<std::pair<std::string, std::string>> serials;
  for (const UnitRecord& row : bench.Records()) serials.emplace_back(row.port, row.unitSerial);
  std::sort(serials.begin(), serials.end());
  EXPECT_EQ(serials, (std::vector<std::pair<std::string, std::string>>{
                         {"scan-a", "KAV60-00000001"}, {"scan-b", "KAV60-00000002"}}));
}

namespace {

bool HasSerial(const UnitRecord& row, const std::string& serial) {
  return row.unitSerial == serial;
}

}  // namespace

// A tile's 取消 shows while the serial it holds can be taken back: one named for it ahead of its
// ask, then the one its run holds while the fixture waits for the unit; not one whose unit is
// being written. Nothing of a serial taken back is recorded, and the port asks for a scan again.
TEST(StationWindowTest, ATilesSerialIsTakenBackUntilItsUnitIsWritten) {
  Bench bench;
  StationOptions options = bench.Options({"place-a", "scanhold-b"}, true);
  options.askUnit = true;
  const TypingClock clock;
  StationWindow window(bench.screen, bench.Host(clock), options);
  ASSERT_TRUE(bench.screen.Pump([&] { return ImageChecked(bench.screen); }));
  window.Start();
  ASSERT_TRUE(bench.screen.Pump([&] {
    return Every(bench.screen.tiles, [](const TileView& t) { return t.tone == TileTone::Scan; });
  }));
  EXPECT_FALSE(bench.screen.tiles[0].takeBack) << "nothing to take back yet";
  TypeThenEnter(window, clock, "scanhold-b=KAV60-00000012", 5);
  TypeThenEnter(window, clock, "place-a=KAV60-00000011", 5);
  ASSERT_TRUE(bench.screen.Pump([&] {
    return bench.screen.tiles[0].status == "次のKAVを待っています" &&
           Writing(bench.screen.tiles[1]);
  }));
  EXPECT_EQ(bench.screen.tiles[0].name + "  " + bench.screen.tiles[0].serial,
            "place-a  KAV60-00000011");
  EXPECT_NE(bench.screen.tiles[0].tone, TileTone::Scan);
  EXPECT_TRUE(bench.screen.tiles[0].takeBack);
  EXPECT_EQ(bench.screen.tiles[1].name + "  " + bench.screen.tiles[1].serial,
            "scanhold-b  KAV60-00000012");
  EXPECT_FALSE(bench.screen.tiles[1].takeBack) << "its unit is being written";
  window.TakeBackPort(1);
  EXPECT_TRUE(Writing(bench.screen.tiles[1]));

  TypeThenEnter(window, clock, "place-a=KAV60-00000013", 5);
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.tiles[0].serial == "KAV60-00000013"; }));
  EXPECT_TRUE(bench.screen.tiles[0].takeBack);
  window.TakeBackPort(0);
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.tiles[0].serial == "KAV60-00000011"; }));
  EXPECT_EQ(bench.screen.notice, "KAV60-00000013 の place-a への割り当てを取り消しました");
  EXPECT_TRUE(bench.screen.tiles[0].takeBack);
  window.TakeBackPort(0);
  EXPECT_FALSE(bench.screen.tiles[0].takeBack) << "asked once, until the run answers";
  ASSERT_TRUE(bench.screen.Pump([&] {
    return bench.screen.tiles[0].tone == TileTone::Scan && bench.screen.tiles[0].serial.empty();
  }));
  EXPECT_EQ(bench.screen.notice, "KAV60-00000011 の place-a への割り当てを取り消しました");
  EXPECT_FALSE(bench.screen.tiles[0].takeBack);
  // Free again: the same label goes to the port once more.
  TypeThenEnter(window, clock, "KAV60-00000011", 5);
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.tiles[0].serial == "KAV60-00000011"; }));

  window.Stop();
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  const std::vector<UnitRecord> rows = bench.Records();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].unitSerial, "KAV60-00000012");
  EXPECT_EQ(rows[0].port, "scanhold-b");
}

// A serial given to one port goes to no other, unless 再書き込みを許可 is checked before the start:
// then the ports' runs update it again too (--again). The window says what to do in its own
// words.
TEST(StationWindowTest, AgainOnPurposeIsTheWindowsCheckBox) {
  for (const bool again : {false, true}) {
    SCOPED_TRACE(again);
    Bench bench;
    StationOptions options = bench.Options({"scan-a", "scan-b"});
    options.askUnit = true;
    const TypingClock clock;
    StationWindow window(bench.screen, bench.Host(clock), options);
    ASSERT_TRUE(bench.screen.Pump([&] { return ImageChecked(bench.screen); }));
    EXPECT_FALSE(bench.screen.controls.again);
    window.SetAgain(again);
    EXPECT_EQ(bench.screen.controls.again, again);
    window.Start();
    window.SetAgain(!again);
    EXPECT_EQ(bench.screen.controls.again, again) << "not while a station runs";
    ASSERT_TRUE(bench.screen.Pump([&] {
      return Every(bench.screen.tiles, [](const TileView& t) { return t.tone == TileTone::Scan; });
    }));
    // Updated before, as the runs' records would say: refused by a run without --again.
    TypeThenEnter(window, clock, "scan-a=SEEN-00000005", 5);
    if (!again) {
      // The tile says why in Japanese while it waits for the next scan.
      ASSERT_TRUE(bench.screen.Pump([&] {
        const TileView& tile = bench.screen.tiles[0];
        return tile.tone == TileTone::Scan && tile.status ==
                                                  "SEEN-00000005 は 2027-01-03 08:12:40 に bench-3 "
                                                  "で更新済みです (もう一度書き込むには "
                                                  "--again、kavstation では「再書き込みを許可」)";
      })) << bench.screen.tiles[0].status;
      TypeThenEnter(window, clock, "scan-a=KAV60-00000005", 5);
    }
    ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.tiles[0].ended; }));
    const std::string serial = again ? "SEEN-00000005" : "KAV60-00000005";
    TypeThenEnter(window, clock, "scan-b=" + serial, 5);
    if (!again) {
      ASSERT_TRUE(bench.screen.Pump([&] {
        return bench.screen.notice ==
               "KAV60-00000005 は scan-b に割り当てません: このステーションの別のポートに割り当て"
               "済みです。もう一度書くには「再書き込みを許可」をチェックして開始してください";
      })) << bench.screen.notice;
      TypeThenEnter(window, clock, "scan-b=KAV60-00000006", 5);
    }
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
    std::vector<std::string> serials;
    for (const UnitRecord& row : bench.Records())
      serials.push_back(row.port + "=" + row.unitSerial);
    std::sort(serials.begin(), serials.end());
    const std::vector<std::string> expected =
        again ? std::vector<std::string>{"scan-a=SEEN-00000005", "scan-b=SEEN-00000005"}
              : std::vector<std::string>{"scan-a=KAV60-00000005", "scan-b=KAV60-00000006"};
    EXPECT_EQ(serials, expected);
  }
}

// A job that names each unit by its serial asks for scans without --ask-unit; one that names
// none runs without them, as the job test above has it.
TEST(StationWindowTest, AJobThatRequiresASerialAsksForScansOfItself) {
  JobStation station;
  const std::string digest = station.jobs.WriteImage("kav60.kav", NormalImage("60", 2048));
  const std::string job = station.jobs.WriteJob(
      "named.kavjob",
      JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest, R"(,"unitPattern":"KAV60-[0-9]{8}")"),
      "release", "released 2027-01-03");
  StationOptions options = station.bench.Options({"scan-a"});
  options.image.clear();
  options.job = job;
  const TypingClock clock;
  StationWindow window(station.bench.screen, station.bench.Host(clock), options);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return ImageChecked(station.bench.screen); }));
  window.Start();
  ASSERT_TRUE(station.bench.screen.Pump([&] {
    return Every(station.bench.screen.tiles,
                 [](const TileView& t) { return t.tone == TileTone::Scan; });
  }));
  TypeThenEnter(window, clock, "KAV60-00000007", 5);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return !window.Running(); }));
  const std::vector<UnitRecord> rows = station.bench.Records();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(HasSerial(rows[0], "KAV60-00000007"));
  EXPECT_EQ(rows[0].jobName, "KAV60 V2.00");
}
