#include "apps/kavstation/StationWindow.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "apps/kavstation/RedrawThrottle.h"
#include "apps/kavstation/StationSettings.h"
#include "platform/host/Files.h"
#include "services/image/CheckedImage.h"
#include "services/job/BenchTrust.h"
#include "services/job/Job.h"
#include "services/recording/Recording.h"
#include "services/result/Result.h"
#include "services/runs/ExitCodes.h"
#include "services/runs/UnitTally.h"
#include "services/station/Station.h"
#include "services/station/StationBoard.h"
#include "services/station/StationPreparation.h"
#include "services/text/ShownText.h"

namespace {

constexpr char ImageRefused[] = "ファームウェアが読み込めません";
constexpr char JobRefused[] = "ジョブが使えません";
constexpr char StopNotice[] = "停止しています。書き込み中のKAVは中断されます。";
constexpr char CloseRefused[] = "更新中は閉じられません。[停止]で止めてから閉じてください。";

// The model, size and speed of an image.
std::string AboutImage(const CheckedImage& image) {
  return image.modelName + "  " + std::to_string(image.length) + " バイト  " +
         (image.highSpeed ? "高速" : "通常速度");
}

// What the chosen file is: an image's model, size and speed; a job's name and signer with
// its image's; or why it cannot be used. In production mode only a job can.
Result<std::string> AboutChoice(const std::string& path) {
  if (IsJobFile(path)) {
    const Result<CheckedJob> job = CheckJob(path, BenchTrustFolder());
    if (!job) return Refused(std::string(JobRefused) + ": " + ShownText(job.Reason()));
    return "ジョブ " + ShownText(job->manifest.name) + "  署名 " + job->keyId + " (" +
           ShownText(job->trustedComment) + ")  " + AboutImage(job->image);
  }
  if (ProductionMode()) {
    return Refused(std::string(JobRefused) + ": " + ShownText(BareImageInProduction()));
  }
  const Result<CheckedImage> image = path.empty() ? Refused("no file") : CheckImage(path);
  if (!image) return Refused(std::string(ImageRefused) + ": " + ShownText(image.Reason()));
  return AboutImage(*image);
}

// The station has ended: what became of its units.
std::string FinishedNotice(const UnitTally& units) {
  char text[128];
  std::snprintf(text, sizeof text, "終了しました: 更新 %d台  失敗 %d台  中断 %d台", units.succeeded,
                units.failed, units.cancelled);
  return text;
}

// Why a start was refused, as the window says it.
std::string RefusalText(const StartRefusal& refusal, const std::string& image,
                        const std::string& flasher) {
  switch (refusal.step) {
    case StartStep::Ports:
    case StartStep::Trace:
      return "ポートを確認してください。\n" + ShownText(refusal.reason);
    case StartStep::Image:
      return std::string(ImageRefused) + "\n" + ShownText(image + ": " + refusal.reason);
    case StartStep::Job:
      return std::string(JobRefused) + "\n" + ShownText(refusal.reason);
    case StartStep::Flasher:
      return "kavflash が見つかりません。\n" + ShownText(flasher);
    case StartStep::Records:
      return "記録を開けません。\n" + ShownText(refusal.reason);
    case StartStep::Copies:
      break;
  }
  return ShownText(refusal.reason);
}

// A machine's port as the list shows it: its device and what identifies its adapter.
std::string PortLabel(const host::SerialPortInfo& port) {
  std::string about;
  for (const std::string& part :
       {port.product, port.serialNumber.empty() ? "" : "serial=" + port.serialNumber,
        port.location.empty() ? "" : "location=" + port.location}) {
    if (!part.empty()) about += (about.empty() ? "" : ", ") + part;
  }
  return ShownText(about.empty() ? port.device : port.device + " (" + about + ")");
}

// What a tile says of the adapter behind `named`, when the machine has it now.
std::string AdapterOf(const std::string& named, const PresentPorts& present) {
  const Result<ResolvedPort> resolved = ResolvePort(named, present);
  if (!resolved || !resolved->listed) return {};
  const host::SerialPortInfo& port = *resolved->listed;
  std::string about = port.product.empty() ? port.device : port.device + " " + port.product;
  if (!port.serialNumber.empty()) about += " serial=" + port.serialNumber;
  if (!port.location.empty()) about += " location=" + port.location;
  return ShownText(about);
}

}  // namespace

std::string KavflashBeside(const std::string& program) {
  const std::filesystem::path path = host::PathOfUtf8(program);
  return host::Utf8OfPath(path.parent_path() /
                          host::PathOfUtf8("kavflash" + host::Utf8OfPath(path.extension())));
}

// What the supervising thread hands the GUI thread: every tile, and the last notice since
// the one before, if any.
struct StationWindow::Snapshot {
  std::vector<TileView> tiles;
  std::string notice;
};

// The station's face on its supervising thread: it keeps the tiles' tones and hands the
// window a snapshot of the board when the throttle lets it, and always at the end.
class StationWindow::Face final : public StationFace {
 public:
  Face(const StationBoard& board, std::vector<std::string> adapters,
       std::function<Clock::time_point()> clock, std::function<void(Snapshot)> deliver,
       std::function<void()> unitEnded)
      : board_(board),
        adapters_(std::move(adapters)),
        clock_(std::move(clock)),
        deliver_(std::move(deliver)),
        unitEnded_(std::move(unitEnded)),
        tallies_(board.Ports().size()),
        tones_(board.Ports().size(), TileTone::Waiting) {}

  std::vector<TileView> Tiles() {
    std::vector<TileView> tiles;
    for (std::size_t i = 0; i < board_.Ports().size(); ++i) {
      const StationBoard::Port& port = board_.Ports()[i];
      tones_[i] = ToneAfter(tallies_[i], port.units, tones_[i]);
      tallies_[i] = port.units;
      tiles.push_back(TileOf(port, adapters_[i], tones_[i], board_.IsLineTrouble(i)));
    }
    return tiles;
  }

  void Event(std::size_t, const RunEvent& event, const std::string&) override {
    if (std::holds_alternative<ResultEvent>(event)) unitEnded_();
    Changed();
  }
  void Failure(const std::string&) override { Changed(); }
  void Note(std::size_t port, const std::string& text) override {
    notice_ = ShownText(board_.Ports()[port].name + ": " + text);
    Changed();
  }
  void Notice(const std::string& text) override {
    notice_ = ShownText(text);
    Changed();
  }
  // The window says itself what its stop button does.
  void StopRequested(int) override {}
  bool Live() const override { return true; }
  // Also what no event told: a run that has ended, time left going down.
  void Redraw() override {
    if (dirty_ || Tiles() != shown_) Changed();
  }
  void Summary() override { Deliver(); }

 private:
  void Changed() {
    dirty_ = true;
    if (throttle_.Take(clock_())) Deliver();
  }
  void Deliver() {
    dirty_ = false;
    shown_ = Tiles();
    deliver_({shown_, std::exchange(notice_, {})});
  }

  const StationBoard& board_;
  const std::vector<std::string> adapters_;
  const std::function<Clock::time_point()> clock_;
  const std::function<void(Snapshot)> deliver_;
  const std::function<void()> unitEnded_;
  std::vector<UnitTally> tallies_;
  std::vector<TileTone> tones_;
  RedrawThrottle throttle_;
  std::vector<TileView> shown_;
  std::string notice_;
  bool dirty_ = false;
};

// A station at work, from its start until every port's run has ended.
struct StationWindow::Run {
  Run(PreparedStation ready, std::vector<std::string> adapters,
      std::function<Clock::time_point()> clock, std::function<void(Snapshot)> deliver,
      std::function<void()> unitEnded)
      : prepared(std::move(ready)),
        face(prepared.Board(), std::move(adapters), std::move(clock), std::move(deliver),
             std::move(unitEnded)),
        station(prepared.Board(), face),
        tiles(face.Tiles()),
        stopPending(prepared.Ports().size(), false),
        unitsAtStop(prepared.Ports().size(), 0) {}

  // Its records close after the station has gone: the writer asks the recorder until then.
  PreparedStation prepared;
  Face face;
  Station station;
  std::thread supervisor;
  // As shown on the GUI thread.
  std::vector<TileView> tiles;
  // A port asked to stop is not asked again until its unit or run has ended: a second
  // request in one unit would stop its run at once.
  std::vector<bool> stopPending;
  std::vector<int> unitsAtStop;
};

StationWindow::StationWindow(StationScreen& screen, Host host, const StationOptions& options)
    : screen_(screen),
      host_(std::move(host)),
      closeWhenDone_(options.closeWhenDone),
      startAtOnce_(options.start),
      record_(options.record),
      exitCode_(ExitCancelled),
      shift_(options.record, [this](ShiftView view) {
        screen_.Post([this, shown = std::move(view)] { screen_.ShowShift(shown); });
      }) {
  // The command line's choice, or else the one kept from last time.
  StationChoice choice{options.job.empty() ? options.image : options.job, options.ports,
                       options.continuous};
  if (choice.image.empty() && options.ports.empty() && !options.continuous) {
    Result<StationChoice> kept = LoadStationChoice(host_.settingsFile);
    if (kept) {
      choice = std::move(kept).Value();
    } else {
      screen_.ShowNotice("設定を読み込めません: " + ShownText(kept.Reason()));
    }
  }
  for (const host::SerialPortInfo& port : host_.present()) {
    ports_.push_back({port.device, PortLabel(port), false});
  }
  for (const std::string& name : choice.ports) AddPort(name);
  continuous_ = choice.continuous;
  if (!choice.image.empty()) {
    ChooseImage(choice.image);
  } else {
    screen_.ShowImage("", "");
  }
  screen_.ShowPorts(ports_);
  screen_.ShowTiles({});
  ShowControls();
  PlaceFocus();
  shift_.Request();
}

StationWindow::~StationWindow() {
  if (!run_) return;
  // Only when the program ends another way than by closing the window: its units go on
  // no further.
  run_->station.RequestStop();
  run_->supervisor.join();
}

void StationWindow::Opened() {
  if (!startAtOnce_) return;
  startingForScript_ = closeWhenDone_;
  Start();
  startingForScript_ = false;
}

// No one is there to answer a box for a script that asked to close when done: it gets the
// reason and an exit code, and the window closes.
void StationWindow::Refuse(const std::string& text, int exitCode) {
  if (!startingForScript_) {
    screen_.ShowError(text);
    return;
  }
  // One line, as a script's log reads it.
  refusal_ = text;
  for (std::size_t at = refusal_.find('\n'); at != std::string::npos;
       at = refusal_.find('\n', at)) {
    refusal_.replace(at, 1, ": ");
  }
  exitCode_ = exitCode;
  screen_.Close();
}

void StationWindow::ChooseImage(const std::string& path) {
  if (run_) return;
  image_ = path;
  const Result<std::string> about = AboutChoice(path);
  imageAccepted_ = about.Ok();
  screen_.ShowImage(ShownText(path), imageAccepted_ ? *about : about.Reason());
  ShowControls();
}

void StationWindow::CheckPort(std::size_t index, bool checked) {
  if (run_ || index >= ports_.size()) return;
  ports_[index].checked = checked;
  ShowControls();
}

void StationWindow::AddPort(const std::string& name) {
  if (run_ || name.empty()) return;
  if (const Result<> named = CheckPortName(name); !named) {
    screen_.ShowError(ShownText(named.Reason()));
    return;
  }
  const auto listed = std::find_if(ports_.begin(), ports_.end(),
                                   [&](const PortChoice& port) { return port.name == name; });
  if (listed != ports_.end()) {
    listed->checked = true;
  } else {
    ports_.push_back({name, ShownText(name), true});
  }
  screen_.ShowPorts(ports_);
  ShowControls();
}

void StationWindow::SetContinuous(bool continuous) {
  if (run_) return;
  continuous_ = continuous;
  ShowControls();
}

std::vector<std::string> StationWindow::ChosenPorts() const {
  std::vector<std::string> chosen;
  for (const PortChoice& port : ports_) {
    if (port.checked) chosen.push_back(port.name);
  }
  return chosen;
}

void StationWindow::Start() {
  if (run_) return;
  const std::vector<std::string> ports = ChosenPorts();
  if (ports.empty()) {
    Refuse("ポートを選んでください。", ExitUsage);
    return;
  }
  // The image is checked again now: what the ports' runs get is what was checked last.
  const bool job = IsJobFile(image_);
  Result<PreparedStation, StartRefusal> prepared = PrepareStation(
      {ports, job ? "" : image_, continuous_, StationRequest::Records{record_, false}, "",
       host_.flasher, host_.present, job ? image_ : ""});
  if (!prepared) {
    const StartRefusal& refusal = prepared.WhyNot();
    if (refusal.step == StartStep::Image || refusal.step == StartStep::Job) {
      imageAccepted_ = false;
      screen_.ShowImage(ShownText(image_),
                        std::string(refusal.step == StartStep::Job ? JobRefused : ImageRefused) +
                            ": " + ShownText(refusal.reason));
      ShowControls();
    }
    Refuse(RefusalText(refusal, image_, host_.flasher), refusal.exitCode);
    return;
  }
  std::vector<std::string> adapters;
  for (const std::string& port : ports) adapters.push_back(AdapterOf(port, host_.present));
  auto run = std::make_unique<Run>(
      std::move(prepared).Value(), std::move(adapters), host_.clock,
      [this](Snapshot s) { screen_.Post([this, shown = std::move(s)] { Show(shown); }); },
      [this] { shift_.Request(); });
  if (const Result<> kept = SaveStationChoice(host_.settingsFile, {image_, ports, continuous_});
      !kept) {
    screen_.ShowNotice("設定を保存できません: " + ShownText(kept.Reason()));
  }
  Station& station = run->station;
  run->prepared.Start(station, [&station](const std::string& text) { station.Notice(text); });
  run_ = std::move(run);
  screen_.ShowTiles(run_->tiles);
  screen_.ShowNotice("");
  ShowControls();
  screen_.Focus(StationFocus::Window);
  run_->supervisor = std::thread([this, &station] {
    exitCode_ = station.Supervise();
    screen_.Post([this] { Finished(); });
  });
}

void StationWindow::Show(const Snapshot& snapshot) {
  if (!run_) return;
  run_->tiles = snapshot.tiles;
  for (std::size_t i = 0; i < run_->tiles.size(); ++i) {
    TileView& tile = run_->tiles[i];
    if (run_->stopPending[i] && (tile.ended || tile.units > run_->unitsAtStop[i])) {
      run_->stopPending[i] = false;
    }
    tile.stoppable = !tile.ended && !run_->stopPending[i];
  }
  screen_.ShowTiles(run_->tiles);
  if (!snapshot.notice.empty()) screen_.ShowNotice(snapshot.notice);
  ShowControls();
}

void StationWindow::Finished() {
  if (!run_) return;
  run_->supervisor.join();
  std::vector<TileView> tiles = std::move(run_->tiles);
  for (TileView& tile : tiles) tile.stoppable = false;
  UnitTally units;
  for (const StationBoard::Port& port : run_->prepared.Board().Ports()) {
    units.succeeded += port.units.succeeded;
    units.failed += port.units.failed;
    units.cancelled += port.units.cancelled;
  }
  // Every row is in the store once the recording has closed.
  run_.reset();
  shift_.Request();
  screen_.ShowTiles(tiles);
  // Whatever the station said while it ran (a stop on its way, too) is over.
  screen_.ShowNotice(FinishedNotice(units));
  ShowControls();
  PlaceFocus();
  if (closeWhenDone_ || endRequested_) screen_.Close();
}

void StationWindow::Stop() {
  if (!run_) return;
  bool any = false;
  for (std::size_t i = 0; i < run_->tiles.size(); ++i) {
    if (!run_->tiles[i].stoppable) continue;
    any = true;
    run_->stopPending[i] = true;
    run_->unitsAtStop[i] = run_->tiles[i].units;
    run_->tiles[i].stoppable = false;
  }
  if (!any) return;
  run_->station.RequestStop();
  screen_.ShowTiles(run_->tiles);
  screen_.ShowNotice(StopNotice);
  ShowControls();
  screen_.Focus(StationFocus::Window);
}

void StationWindow::StopPort(std::size_t index) {
  if (!run_ || index >= run_->tiles.size() || !run_->tiles[index].stoppable) return;
  run_->stopPending[index] = true;
  run_->unitsAtStop[index] = run_->tiles[index].units;
  run_->tiles[index].stoppable = false;
  run_->station.RequestStop(index);
  screen_.ShowTiles(run_->tiles);
  ShowControls();
  screen_.Focus(StationFocus::Window);
}

void StationWindow::Key(StationKey key, bool repeated) {
  if (repeated) return;
  if (key == StationKey::Enter && !run_) Start();
  if (key == StationKey::Escape) Stop();
}

bool StationWindow::CloseQuery() {
  if (!run_) return true;
  screen_.ShowNotice(CloseRefused);
  return false;
}

void StationWindow::RequestEnd() {
  screen_.Post([this] { End(); });
}

void StationWindow::End() {
  if (!run_) {
    screen_.Close();
    return;
  }
  if (std::exchange(endRequested_, true)) {
    run_->station.RequestStop();
    return;
  }
  Stop();
}

StationControls StationWindow::Controls() const {
  StationControls controls;
  controls.choosing = !run_;
  controls.continuous = continuous_;
  controls.jobsOnly = ProductionMode();
  controls.canStart = !run_ && imageAccepted_ && !ChosenPorts().empty();
  controls.canStop = run_ && std::any_of(run_->tiles.begin(), run_->tiles.end(),
                                         [](const TileView& tile) { return tile.stoppable; });
  return controls;
}

void StationWindow::ShowControls() { screen_.ShowControls(Controls()); }

// Keys go to the start button when it can be pressed, else to the window itself, never to
// a control that cannot take them.
void StationWindow::PlaceFocus() {
  screen_.Focus(Controls().canStart ? StationFocus::Start : StationFocus::Window);
}

SystemEndRequests::SystemEndRequests(StationWindow& window)
    : watch_([this, &window] {
        requested_ = true;
        window.RequestEnd();
      }) {}

std::optional<int> OpenedInProgram(StationWindow& window, std::ostream& errors) {
  window.Opened();
  if (window.Refusal().empty()) return std::nullopt;
  errors << "kavstation: " << window.Refusal() << "\n";
  return window.ExitCode();
}
