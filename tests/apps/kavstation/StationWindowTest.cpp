// The station window's behaviour over a screen double, with a double of kavflash for the
// ports' runs: what starts, what is refused, what each tile shows, stopping and closing.
#include "apps/kavstation/StationWindow.h"
#include "services/store/UnitOutcome.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include "apps/kavstation/RedrawThrottle.h"
#include "apps/kavstation/ShiftReader.h"
#include "apps/kavstation/StationSettings.h"
#include "platform/host/ChildProcess.h"
#include "services/recording/Recording.h"
#include "services/runs/ExitCodes.h"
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

// The window's screen, with the GUI thread played by Pump.
class ScreenDouble final : public StationScreen {
 public:
  void ShowImage(const std::string& path, const std::string& about) override {
    imagePath = path;
    imageAbout = about;
  }
  void ShowPorts(const std::vector<PortChoice>& shown) override { ports = shown; }
  void ShowControls(const StationControls& shown) override { controls = shown; }
  void ShowTiles(const std::vector<TileView>& shown) override {
    tiles = shown;
    ++tileDraws;
  }
  void ShowNotice(const std::string& text) override { notice = text; }
  void ShowShift(const ShiftView& shown) override {
    shift = shown;
    ++shiftDraws;
  }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void Focus(StationFocus shown) override { focus = shown; }
  void Close() override { closed = true; }
  void Post(std::function<void()> call) override {
    {
      const std::lock_guard lock(mutex_);
      posted_.push_back(std::move(call));
    }
    posted.notify_one();
  }

  // Runs what was posted, as the GUI thread does, until `done` holds; false after 30 s.
  bool Pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!posted.wait_until(lock, deadline, [&] { return !posted_.empty(); })) return false;
      std::function<void()> call = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      call();
    }
    return true;
  }

  std::string imagePath, imageAbout, notice;
  std::vector<PortChoice> ports;
  StationControls controls;
  std::vector<TileView> tiles;
  int tileDraws = 0;
  ShiftView shift;
  int shiftDraws = 0;
  std::vector<std::string> errors;
  StationFocus focus = StationFocus::Window;
  bool closed = false;
  std::condition_variable posted;

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
};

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
    EXPECT_EQ(window.ExitCode(), c.exitCode) << c.what;
    EXPECT_EQ(bench.screen.notice.rfind("終了しました: ", 0), 0u)
        << c.what << ": " << bench.screen.notice;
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
  window.StopPort(0);
  EXPECT_FALSE(bench.screen.tiles[0].stoppable);
  ASSERT_TRUE(bench.screen.Pump([&] { return bench.screen.tiles[0].ended; }));
  EXPECT_EQ(bench.screen.tiles[0].tone, TileTone::Cancelled);
  EXPECT_TRUE(Writing(bench.screen.tiles[1]));
  EXPECT_TRUE(bench.screen.tiles[1].stoppable);
  EXPECT_TRUE(bench.screen.controls.canStop);
  window.StopPort(1);
  ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(EndedTiles(bench.screen.tiles), (std::vector<Ended>{Cancelled, Cancelled}));
  EXPECT_FALSE(bench.screen.closed) << "closes only when asked to";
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

// A store that cannot be read is no units of the day; why goes to stderr under kavstation's
// own name, not kavflash's.
TEST(StationWindowTest, ARecordThatCannotBeReadShowsNoUnitsAndSaysWhyAsKavstation) {
  TempDir dir;
  const std::string notRecords = dir.File("notes.sqlite");
  std::ofstream(notRecords, std::ios::binary) << "not a database at all\n";
  std::promise<ShiftView> delivered;
  std::future<ShiftView> view = delivered.get_future();
  testing::internal::CaptureStderr();
  {
    ShiftReader reader(
        notRecords, [&](ShiftView shown) { delivered.set_value(std::move(shown)); }, 0ms);
    reader.Request();
    ASSERT_EQ(view.wait_for(10s), std::future_status::ready);
  }
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(view.get(), ShiftView{});
  EXPECT_EQ(told.rfind("kavstation: the ", 0), 0u) << told;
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
       // Where links cannot be made (Windows without the right): two spellings of one COM port.
       options.ports =
           noLinks ? std::vector<std::string>{"COM5", "\\\\.\\com5"}
                   : std::vector<std::string>{bench.dir.File("good-a"), bench.dir.File("link")};
     },
     "ポートを確認してください。\nports ", ExitUsage},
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
    EXPECT_FALSE(window.Running()) << c.what;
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
      EXPECT_FALSE(window.Running());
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

TEST(StationWindowTest, ARefusedImageSaysWhyAndCannotBeStarted) {
  Bench bench;
  WriteBytes(bench.dir.File("bad.kav"), {'n', 'o'});
  StationWindow window(bench.screen, bench.Host(), bench.Options({"good-a"}));
  EXPECT_EQ(bench.screen.imageAbout, "KAV60  2048 バイト  通常速度");
  EXPECT_TRUE(bench.screen.controls.canStart);
  EXPECT_EQ(bench.screen.focus, StationFocus::Start);
  window.ChooseImage(bench.dir.File("bad.kav"));
  EXPECT_EQ(bench.screen.imageAbout.rfind("ファームウェアが読み込めません: ", 0), 0u)
      << bench.screen.imageAbout;
  EXPECT_FALSE(bench.screen.controls.canStart);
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
  EXPECT_EQ(
      station.bench.screen.imageAbout.rfind("ジョブが使えません: the job has no signature", 0), 0u)
      << station.bench.screen.imageAbout;
  EXPECT_FALSE(station.bench.screen.controls.canStart);
  window.Key(StationKey::Enter, false);
  EXPECT_FALSE(window.Running());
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
  EXPECT_EQ(station.bench.screen.imageAbout.rfind(
                "ジョブが使えません: this bench is in production mode", 0),
            0u)
      << station.bench.screen.imageAbout;
  EXPECT_FALSE(station.bench.screen.controls.canStart);
  window.Start();
  EXPECT_FALSE(window.Running());
  ASSERT_EQ(station.bench.screen.errors.size(), 1u);
  EXPECT_NE(station.bench.screen.errors[0].find("production mode"), std::string::npos);
  window.ChooseImage(station.job);
  EXPECT_TRUE(station.bench.screen.controls.canStart);
  window.Start();
  ASSERT_TRUE(window.Running()) << testing::PrintToString(station.bench.screen.errors);
  ASSERT_TRUE(station.bench.screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(EndedTiles(station.bench.screen.tiles), std::vector<Ended>{Updated});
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
    ASSERT_TRUE(window.Running()) << testing::PrintToString(bench.screen.errors);
    ASSERT_EQ(bench.screen.tiles.size(), 2u);
    EXPECT_EQ(bench.screen.tiles[0].adapter, "/dev/ttyUSB0 FT232R serial=FT4AB12 location=1-2.3");
    EXPECT_EQ(bench.screen.tiles[1].adapter, "") << "an adapter not plugged in";
    ASSERT_TRUE(bench.screen.Pump([&] { return !window.Running(); }));
  }
  EXPECT_EQ(LoadStationChoice(bench.settings).Value(),
            (StationChoice{bench.image, {"/dev/ttyUSB0", "location=9-9"}, true}));
  ScreenDouble next;
  StationWindow window(next, bench.Host(), {});
  EXPECT_EQ(next.imagePath, bench.image);
  EXPECT_TRUE(next.controls.continuous);
  std::vector<std::string> checked;
  for (const PortChoice& port : next.ports) {
    if (port.checked) checked.push_back(port.name);
  }
  EXPECT_EQ(checked, (std::vector<std::string>{"/dev/ttyUSB0", "location=9-9"}));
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
       ": not a regular file"},
      {"larger than any choice",
       [](const std::string& file) {
         std::ofstream(file) << "image=" << std::string(64 * 1024, 'x') << "\n";
       },
       ": larger than any choice (65536 bytes at most)"},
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

TEST(StationWindowTest, RedrawsAtMostTenTimesASecond) {
  struct Step {
    int atMs;
    bool drawn;
  };
  const Step steps[] = {{0, true},   {50, false},  {99, false},
                        {100, true}, {150, false}, {205, true}};
  RedrawThrottle throttle;
  for (const Step& step : steps) {
    EXPECT_EQ(
        throttle.Take(RedrawThrottle::Clock::time_point(std::chrono::milliseconds(step.atMs))),
        step.drawn)
        << step.atMs << " ms";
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
