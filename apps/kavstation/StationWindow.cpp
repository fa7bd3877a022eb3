#include "apps/kavstation/StationWindow.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "apps/kavstation/LineWatch.h"
#include "apps/kavstation/StationSettings.h"
#include "platform/host/Files.h"
#include "services/image/CheckedImage.h"
#include "services/job/BenchTrust.h"
#include "services/job/Job.h"
#include "services/ports/TypedPortName.h"
#include "services/recording/Recording.h"
#include "services/result/Result.h"
#include "services/runs/ExitCodes.h"
#include "services/runs/UnitTally.h"
#include "services/station/RedrawThrottle.h"
#include "services/station/ScanRouter.h"
#include "services/station/Station.h"
#include "services/station/StationBoard.h"
#include "services/station/StationPreparation.h"
#include "services/store/RecordStore.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

constexpr char ImageRefused[] = "ファームウェアが読み込めません";
constexpr char JobRefused[] = "ジョブが使えません";
constexpr char StopNotice[] = "停止しています。書き込み中のKAVは中断されます。";
constexpr char CloseRefused[] = "更新中は閉じられません。[停止]で止めてから閉じてください。";
constexpr char ImageChecking[] = "確認しています…";
constexpr char NoAnswer[] = "応答がありません";
constexpr char Starting[] = "開始しています…";
constexpr char StartUnanswered[] = "開始できません。\nファイルまたは記録が応答しません。";
constexpr char Spooling[] =
    "記録サーバーに接続できません。記録はこのPCに保存し、接続できたときに届けます。";
constexpr char ShiftUnreadable[] = "本日の記録を読めません: ";
// A tile's time left while its line does not answer.
constexpr char Retrying[] = "再試行中…";
// A tile's status while its port is asked to stop, and once its run has ended.
constexpr char PortStopping[] = "停止しています…";
constexpr char PortEnded[] = "終了しました";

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
    if (!job) return Refused(std::string(JobRefused) + ": " + ShownText(Translated(job.Reason())));
    return "ジョブ " + ShownText(job->manifest.name) + "  署名 " + job->keyId + " (" +
           ShownText(job->trustedComment) + ")  " + AboutImage(job->image);
  }
  if (ProductionMode()) {
    return Refused(std::string(JobRefused) + ": " + ShownText(Translated(BareImageInProduction())));
  }
  const Result<CheckedImage> image = path.empty() ? Refused(Message("no file")) : CheckImage(path);
  if (!image) {
    return Refused(std::string(ImageRefused) + ": " + ShownText(Translated(image.Reason())));
  }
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
      return "ポートを確認してください。\n" + ShownText(Translated(refusal.reason));
    case StartStep::Image:
      return std::string(ImageRefused) + "\n" +
             ShownText(image + ": " + Translated(refusal.reason));
    case StartStep::Job:
      return std::string(JobRefused) + "\n" + ShownText(Translated(refusal.reason));
    case StartStep::Flasher:
      return "kavflash が見つかりません。\n" + ShownText(flasher);
    case StartStep::Records:
      return "記録を開けません。\n" + ShownText(Translated(refusal.reason));
    case StartStep::Copies:
      break;
  }
  return ShownText(Translated(refusal.reason));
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

// What became of a scan, as the window says it: a unit updated again is the window's check
// box, not kavflash's option.
std::string StationScanWords(ScanSaid said, const std::string& serial, const std::string& port) {
  const std::string unit = ShownText(serial);
  const std::string named = ShownText(port);
  switch (said) {
    case ScanSaid::Given:
      return unit + " を " + named + " に割り当てました";
    case ScanSaid::GivenElsewhere:
      return unit + " は " + named +
             " に割り当てません: このステーションの別のポートに割り当て済みです。もう一度書くに"
             "は「再書き込みを許可」をチェックして開始してください";
    case ScanSaid::TakenBack:
      if (port.empty()) return unit + " のスキャンを取り消しました";
      return unit + " の " + named + " への割り当てを取り消しました";
    case ScanSaid::BeingWritten:
      return unit + " は取り消せません: " + named +
             " で書き込み中です。止めるには、そのタイルの[停止]を押してください";
    case ScanSaid::NothingToTakeBack:
      if (port.empty()) return "取り消せるスキャンはありません";
      return named + " に取り消せる割り当てはありません";
  }
  return {};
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
        tones_(board.Ports().size(), TileTone::Waiting),
        units_(board.Ports().size()),
        lines_(board.Ports().size()) {}

  std::vector<TileView> Tiles() {
    std::vector<TileView> tiles;
    for (std::size_t i = 0; i < board_.Ports().size(); ++i) {
      const StationBoard::Port& port = board_.Ports()[i];
      tones_[i] = ToneAfter(tallies_[i], port.units, tones_[i]);
      tallies_[i] = port.units;
      TileUnit unit = units_[i];
      if (scans_ != nullptr) {
        // A serial given but not yet written is the scans' to tell.
        const ScanHold held = scans_->Holds(i);
        if (!held.serial.empty()) {
          unit.serial = held.serial;
          unit.wantsScan = false;
        }
        unit.takeBack = held.takeBack;
      }
      tiles.push_back(TileOf(port, adapters_[i], tones_[i], board_.IsLineTrouble(i), unit));
      if (lines_[i].Silent(port.inUnit ? port.percent : -1, port.secondsLeft, clock_())) {
        tiles.back().timeLeft = Retrying;
      }
    }
    return tiles;
  }

  void Event(std::size_t port, const RunEvent& event, const std::string&) override {
    if (std::holds_alternative<ResultEvent>(event)) unitEnded_();
    if (const auto* start = std::get_if<StartEvent>(&event)) {
      units_[port] = {start->unitSerial, false};
    } else if (const auto* unit = std::get_if<UnitEvent>(&event)) {
      units_[port].wantsScan = unit->state == "scan";
      // The next unit's serial is not this one's.
      if (unit->state != "removal") units_[port].serial.clear();
    }
    Changed();
  }
  void Failure(const std::string&) override { Changed(); }
  void Note(std::size_t port, const std::string& text) override {
    notice_ = ShownText(board_.Ports()[port].name + ": " + Translated(text));
    Changed();
  }
  void Notice(const std::string& text) override {
    notice_ = ShownText(Translated(text));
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
  // The tiles show what each port holds of the scans.
  void ShowScans(ScanRouter& scans) { scans_ = &scans; }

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
  std::vector<TileUnit> units_;
  std::vector<LineWatch> lines_;
  ScanRouter* scans_ = nullptr;
  RedrawThrottle throttle_ = RedrawThrottle::ForWindow();
  std::vector<TileView> shown_;
  std::string notice_;
  bool dirty_ = false;
};

// A station at work, from its start until every port's run has ended.
struct StationWindow::Run {
  Run(PreparedStation ready, std::vector<std::string> adapters,
      std::function<Clock::time_point()> clock, std::function<void(Snapshot)> deliver,
      std::function<void()> unitEnded, bool again)
      : prepared(std::move(ready)),
        face(prepared.Board(), std::move(adapters), std::move(clock), std::move(deliver),
             std::move(unitEnded)),
        scans(face, prepared.Ports(), again, StationScanWords),
        station(prepared.Board(), prepared.AsksUnit() ? static_cast<StationFace&>(scans) : face),
        stopPending(prepared.Ports().size(), false),
        unitsAtStop(prepared.Ports().size(), 0) {
    if (prepared.AsksUnit()) face.ShowScans(scans);
    tiles = face.Tiles();
    notices->station = &station;
    scans.Attach(station);
  }
  ~Run() {
    scans.Detach();
    const std::lock_guard lock(notices->mutex);
    notices->station = nullptr;
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Starts every port's run and the recording of their units.
  void Start() {
    prepared.Start(station, [shared = notices](const std::string& text) {
      const std::lock_guard lock(shared->mutex);
      if (shared->station) shared->station->Notice(text);
    });
  }

  // Its records close after the station has gone: the writer asks the recorder until then,
  // and what it says meanwhile is said nowhere.
  struct Notices {
    std::mutex mutex;
    Station* station = nullptr;
  };
  const std::shared_ptr<Notices> notices = std::make_shared<Notices>();
  PreparedStation prepared;
  Face face;
  // Where the scan box's scans go, when the units are named by their serials.
  ScanRouter scans;
  Station station;
  std::thread supervisor;
  // As shown on the GUI thread.
  std::vector<TileView> tiles;
  // A port asked to stop is not asked again until its unit or run has ended: a second
  // request in one unit would stop its run at once.
  std::vector<bool> stopPending;
  std::vector<int> unitsAtStop;
  // Requests to stop every run that the station has had.
  int stationStops = 0;
};

StationWindow::StationWindow(StationScreen& screen, Host host, const StationOptions& options)
    : screen_(screen),
      host_(std::move(host)),
      closeWhenDone_(options.closeWhenDone),
      askUnit_(options.askUnit),
      startAtOnce_(options.start),
      record_(options.record),
      exitCode_(ExitCancelled),
      errands_(screen),
      shift_(options.record, [this](ShiftRead read) {
        screen_.Post(errands_.Guarded([this, shown = std::move(read)] { TakeShift(shown); }));
      }) {
  // The window speaks Japanese whatever the system's language, and so do the reasons of the
  // services it shows.
  SetShownLanguage(Language::Japanese);
  // The command line's choice, or else the one kept from last time.
  StationChoice choice{
      options.job.empty() ? options.image : options.job, options.ports, options.continuous, {}};
  if (choice.image.empty() && options.ports.empty() && !options.continuous) {
    Result<StationChoice> kept = LoadStationChoice(host_.settingsFile);
    if (kept) {
      choice = std::move(kept).Value();
    } else {
      screen_.ShowNotice("設定を読み込めません: " + ShownText(Translated(kept.Reason())));
    }
  }
  for (const host::SerialPortInfo& port : host_.present()) {
    ports_.push_back({port.device, PortLabel(port), false});
  }
  for (const std::string& name : choice.ports) AddPort(name);
  for (const std::string& name : choice.unticked) {
    const bool listed = std::any_of(ports_.begin(), ports_.end(),
                                    [&](const PortChoice& port) { return port.name == name; });
    if (!listed && CheckPortName(name)) ports_.push_back({name, ShownText(name), false});
  }
  continuous_ = choice.continuous;
  if (!choice.image.empty()) {
    focusWhenChecked_ = true;
    ChooseImage(choice.image);
  } else {
    screen_.ShowImage("", "");
  }
  screen_.ShowPorts(ports_);
  screen_.ShowTiles({});
  ShowControls();
  PlaceFocus();
  AskShift();
}

StationWindow::~StationWindow() {
  // A station's records close whole: a store that does not answer lets them go in time.
  if (ending_.joinable()) ending_.join();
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
}

// No one is there to answer a box for a script that asked to close when done: it gets the
// reason and an exit code, and the window closes.
void StationWindow::Refuse(const std::string& text, int exitCode) {
  if (!std::exchange(startingForScript_, false)) {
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
  if (Running()) return;
  image_ = path;
  imageRefused_ = path.empty();
  const unsigned check = ++imageChecks_;
  screen_.ShowImage(ShownText(path), ImageChecking);
  ShowControls();
  errands_.Run<Result<std::string>>([path] { return AboutChoice(path); },
                                    [this, check](Result<std::string>& about) {
                                      if (check != imageChecks_) return;
                                      imageChecked_ = check;
                                      ShowImageChecked(about);
                                    });
  screen_.Later(AnswerWithin, errands_.Guarded([this, check] {
    if (check == imageChecks_ && imageChecked_ != check) {
      ShowImageChecked(Refused(std::string(ImageRefused) + ": " + NoAnswer));
    }
  }));
}

void StationWindow::ShowImageChecked(const Result<std::string>& about) {
  imageRefused_ = !about;
  screen_.ShowImage(ShownText(image_), about ? *about : about.Reason());
  ShowControls();
  // Only a refusal moves the keys, off the 開始 it disabled: an image taken leaves them where
  // the operator may have put them meanwhile, where a key is meant for what has them.
  if (std::exchange(focusWhenChecked_, false) && !about && !Running()) PlaceFocus();
}

void StationWindow::CheckPort(std::size_t index, bool checked) {
  if (Running() || index >= ports_.size()) return;
  ports_[index].checked = checked;
  ShowControls();
}

void StationWindow::AddPort(const std::string& typed) {
  if (Running() || typed.empty()) return;
  // One spelling of a port in the list, the tiles and the records, however it was typed.
  const std::string name = TypedPortName(typed);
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
  if (Running()) return;
  continuous_ = continuous;
  ShowControls();
}

void StationWindow::SetAgain(bool again) {
  if (Running()) return;
  again_ = again;
  ShowControls();
}

std::vector<std::string> StationWindow::ChosenPorts() const {
  std::vector<std::string> chosen;
  for (const PortChoice& port : ports_) {
    if (port.checked) chosen.push_back(port.name);
  }
  return chosen;
}

// What the preparation of a start made, off the GUI thread: the station ready, or why not;
// and why the choice could not be kept, if it could not.
struct StationWindow::Prepared {
  Result<PreparedStation, StartRefusal> station;
  std::vector<std::string> ports;
  std::string unsaved;
};

void StationWindow::Start() {
  if (Running()) return;
  const std::vector<std::string> ports = ChosenPorts();
  if (ports.empty()) {
    Refuse("ポートを選んでください。", ExitUsage);
    return;
  }
  starting_ = true;
  const unsigned attempt = ++attempts_;
  // The image is checked again now: what the ports' runs get is what was checked last. A
  // record server that cannot be reached keeps the units in the spool, as kavflash --spool
  // does, and is not asked until the first unit.
  const bool job = IsJobFile(image_);
  StationRequest request{ports,
                         job ? "" : image_,
                         continuous_,
                         StationRequest::Records{record_, NamesRecordServer(record_)},
                         "",
                         host_.flasher,
                         host_.present,
                         job ? image_ : ""};
  request.askUnit = askUnit_;
  // A job that names each unit by its serial asks for scans without --ask-unit.
  request.askUnitForJob = true;
  request.again = again_;
  std::vector<std::string> unticked;
  for (const PortChoice& port : ports_) {
    if (!port.checked) unticked.push_back(port.name);
  }
  const StationChoice choice{image_, ports, continuous_, unticked};
  errands_.Run<Prepared>(
      [request, choice, settings = host_.settingsFile] {
        Prepared prepared{PrepareStation(request), request.ports, {}};
        if (!prepared.station) return prepared;
        if (const Result<> kept = SaveStationChoice(settings, choice); !kept) {
          prepared.unsaved = kept.Reason();
        }
        return prepared;
      },
      [this, attempt](Prepared& prepared) {
        if (attempt == attempts_) Begin(prepared);
      });
  screen_.Later(AnswerWithin, errands_.Guarded([this, attempt] {
    if (!starting_ || attempt != attempts_) return;
    starting_ = false;
    ++attempts_;
    screen_.ShowNotice("");
    ShowControls();
    PlaceFocus();
    Refuse(StartUnanswered, ExitFailed);
  }));
  screen_.ShowNotice(Starting);
  ShowControls();
  PlaceFocus();
}

void StationWindow::Begin(Prepared& ready) {
  starting_ = false;
  screen_.ShowNotice("");
  if (!ready.station) {
    const StartRefusal& refusal = ready.station.WhyNot();
    if (refusal.step == StartStep::Image || refusal.step == StartStep::Job) {
      imageRefused_ = true;
      screen_.ShowImage(ShownText(image_),
                        std::string(refusal.step == StartStep::Job ? JobRefused : ImageRefused) +
                            ": " + ShownText(Translated(refusal.reason)));
    }
    ShowControls();
    PlaceFocus();
    Refuse(RefusalText(refusal, image_, host_.flasher), refusal.exitCode);
    return;
  }
  startingForScript_ = false;
  std::vector<std::string> adapters;
  for (const std::string& port : ready.ports) adapters.push_back(AdapterOf(port, host_.present));
  auto run = std::make_unique<Run>(
      std::move(ready.station).Value(), std::move(adapters), host_.clock,
      [this](Snapshot s) {
        screen_.Post(errands_.Guarded([this, shown = std::move(s)] { Show(shown); }));
      },
      [this] { screen_.Post(errands_.Guarded([this] { AskShift(); })); }, again_);
  // What the station's notice line starts with; said once, as the next starts could not keep
  // the choice either.
  std::string notice;
  if (!ready.unsaved.empty() && !saveRefusalTold_) {
    saveRefusalTold_ = true;
    notice = "設定を保存できません: " + ShownText(Translated(ready.unsaved));
  }
  Station& station = run->station;
  run->Start();
  run_ = std::move(run);
  screen_.ShowTiles(run_->tiles);
  screen_.ShowNotice(notice);
  ShowControls();
  PlaceFocus();
  run_->supervisor =
      std::thread([this, &station, finished = errands_.Guarded([this] { Finished(); })] {
        exitCode_ = station.Supervise();
        screen_.Post(finished);
      });
  CheckServer();
}

// A record server is asked once at a start whether it answers: one that does not, in time
// or at all, has the station's units spooled, which the window says.
void StationWindow::CheckServer() {
  if (!NamesRecordServer(record_)) return;
  const unsigned check = ++serverChecks_;
  serverAnswered_ = false;
  errands_.Run<Result<>>(
      [where = record_]() -> Result<> {
        const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(where, StoreUse::Write);
        if (!store) return store.WhyNot();
        return {};
      },
      [this, check](Result<>& reached) {
        if (check != serverChecks_) return;
        serverAnswered_ = true;
        spooling_ = !reached;
        ShowRecordsLine();
      });
  screen_.Later(AnswerWithin, errands_.Guarded([this, check] {
    if (check != serverChecks_ || serverAnswered_) return;
    spooling_ = true;
    ShowRecordsLine();
  }));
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
    tile.takeBack = tile.takeBack && tile.stoppable;
    TellState(tile, run_->stopPending[i]);
  }
  screen_.ShowTiles(run_->tiles);
  screen_.ShowAttention(AttentionLine(run_->tiles));
  if (!snapshot.notice.empty()) {
    screen_.ShowNotice(snapshot.notice);
    stopNoticeShown_ = false;
  } else if (stopNoticeShown_ && std::none_of(run_->stopPending.begin(), run_->stopPending.end(),
                                              [](bool pending) { return pending; })) {
    // Every stop asked for has been carried out: a fixture left waiting says so itself.
    screen_.ShowNotice("");
    stopNoticeShown_ = false;
  }
  ShowControls();
}

// What a tile says its port is doing: stopping once asked to, ended once its run has; the
// last outcome stays beside it.
void StationWindow::TellState(TileView& tile, bool stopping) {
  if (tile.ended) {
    tile.status = PortEnded;
  } else if (stopping) {
    tile.status = PortStopping;
  }
  if (tile.ended || stopping) tile.timeLeft.clear();
}

void StationWindow::Finished() {
  if (!run_) return;
  run_->supervisor.join();
  std::vector<TileView> tiles = std::move(run_->tiles);
  for (TileView& tile : tiles) {
    tile.stoppable = false;
    tile.ended = true;
    TellState(tile, false);
  }
  UnitTally units;
  for (const StationBoard::Port& port : run_->prepared.Board().Ports()) {
    units.succeeded += port.units.succeeded;
    units.failed += port.units.failed;
    units.cancelled += port.units.cancelled;
  }
  screen_.ShowTiles(tiles);
  screen_.ShowAttention(AttentionLine(tiles));
  // Whatever the station said while it ran (a stop on its way, too) is over.
  screen_.ShowNotice(FinishedNotice(units));
  // Its records close off the GUI thread: a store that does not answer holds them a while.
  finishing_ = true;
  ending_ = std::thread([run = std::move(run_), &screen = screen_,
                         ended = errands_.Guarded([this] { Ended(); })]() mutable {
    run.reset();
    screen.Post(ended);
  });
  ShowControls();
}

void StationWindow::Ended() {
  ending_.join();
  finishing_ = false;
  // Every row is in the store, or in the spool, once the recording has closed.
  AskShift();
  ShowControls();
  PlaceFocus();
  if (closeWhenDone_ || endRequested_) screen_.Close();
}

void StationWindow::AskShift() {
  const std::uint64_t request = shift_.Request();
  screen_.Later(ShiftReader::Settle + AnswerWithin, errands_.Guarded([this, request] {
    if (shiftAnswered_ >= request) return;
    shiftProblem_ = std::string(ShiftUnreadable) + NoAnswer;
    ShowRecordsLine();
  }));
}

// A read that fails leaves the last units shown, and says why beside them.
void StationWindow::TakeShift(const ShiftRead& read) {
  shiftAnswered_ = std::max(shiftAnswered_, read.answers);
  shiftProblem_ = read.problem.empty() ? "" : ShiftUnreadable + read.problem;
  if (read.problem.empty()) screen_.ShowShift(read.view);
  ShowRecordsLine();
}

void StationWindow::ShowRecordsLine() {
  screen_.ShowRecordsLine(spooling_ ? Spooling : shiftProblem_);
}

void StationWindow::Stop() {
  if (!run_) return;
  bool any = false;
  std::vector<bool> asked(run_->tiles.size(), false);
  for (std::size_t i = 0; i < run_->tiles.size(); ++i) {
    if (!run_->tiles[i].stoppable) continue;
    any = true;
    asked[i] = true;
    run_->stopPending[i] = true;
    run_->unitsAtStop[i] = run_->tiles[i].units;
    run_->tiles[i].stoppable = false;
  }
  if (!any) return;
  const bool every = std::all_of(asked.begin(), asked.end(), [](bool now) { return now; });
  if (every && run_->stationStops == 0) {
    run_->station.RequestStop();
    ++run_->stationStops;
  } else {
    // Each port alone: one already asked would take a second request as one to stop at once.
    for (std::size_t i = 0; i < run_->tiles.size(); ++i) {
      if (asked[i]) run_->station.RequestStop(i);
    }
  }
  for (std::size_t i = 0; i < run_->tiles.size(); ++i) {
    TellState(run_->tiles[i], run_->stopPending[i]);
  }
  screen_.ShowTiles(run_->tiles);
  screen_.ShowNotice(StopNotice);
  stopNoticeShown_ = true;
  ShowControls();
  PlaceFocus();
}

void StationWindow::StopPort(std::size_t index) {
  if (!run_ || index >= run_->tiles.size() || !run_->tiles[index].stoppable) return;
  run_->stopPending[index] = true;
  run_->unitsAtStop[index] = run_->tiles[index].units;
  run_->tiles[index].stoppable = false;
  run_->station.RequestStop(index);
  TellState(run_->tiles[index], true);
  screen_.ShowTiles(run_->tiles);
  ShowControls();
  PlaceFocus();
}

void StationWindow::TakeBackPort(std::size_t index) {
  if (!run_ || index >= run_->tiles.size() || !run_->tiles[index].takeBack) return;
  // Until its run answers: it gives the serial back, or has begun writing its unit.
  run_->tiles[index].takeBack = false;
  run_->scans.TakeBack(index);
  screen_.ShowTiles(run_->tiles);
  ShowControls();
  PlaceFocus();
}

void StationWindow::Typed(const std::string& character) {
  scanKeys_.Char(character, host_.clock());
}

bool StationWindow::EnterEndsScan() {
  const std::optional<std::string> scan = scanKeys_.Enter(host_.clock());
  // Scans go to a station's ports alone: before a start, a box's typing and Enter are its own.
  if (!scan || !run_ || !run_->prepared.AsksUnit()) return false;
  run_->scans.Take(*scan);
  return true;
}

void StationWindow::Key(StationKey key, bool repeated) {
  if (key == StationKey::Escape) scanKeys_.Escape();
  if (repeated) return;
  if (key == StationKey::Enter && !Running()) Start();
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
    // The station's second request to stop every run is the one that stops them at once.
    for (; run_->stationStops < 2; ++run_->stationStops) run_->station.RequestStop();
    return;
  }
  Stop();
}

StationControls StationWindow::Controls() const {
  StationControls controls;
  controls.choosing = !Running();
  controls.continuous = continuous_;
  controls.again = again_;
  controls.jobsOnly = jobsOnly_;
  controls.imageLabel =
      jobsOnly_ || IsJobFile(image_) ? station_texts::JobLabel : station_texts::ImageLabel;
  // An image being read may be started with: the start reads it again anyway.
  controls.canStart = !Running() && !imageRefused_ && !ChosenPorts().empty();
  controls.canStop = run_ && std::any_of(run_->tiles.begin(), run_->tiles.end(),
                                         [](const TileView& tile) { return tile.stoppable; });
  return controls;
}

// The keys that the window itself held while nothing could take them go to the first
// control that can.
void StationWindow::ShowControls() {
  screen_.ShowControls(Controls());
  if (placed_ == StationFocus::Window && FocusTarget() != StationFocus::Window) PlaceFocus();
}

StationFocus StationWindow::FocusTarget() const {
  const StationControls controls = Controls();
  if (controls.canStart) return StationFocus::Start;
  if (controls.choosing) return StationFocus::Image;
  if (controls.canStop) return StationFocus::Stop;
  return StationFocus::Window;
}

void StationWindow::PlaceFocus() {
  placed_ = FocusTarget();
  screen_.Focus(placed_);
}

SystemEndRequests::SystemEndRequests(StationWindow& window)
    : watch_([this, &window] {
        requested_ = true;
        window.RequestEnd();
      }) {}

namespace {

bool TellRefusal(const StationWindow& window, std::ostream& errors) {
  if (window.Refusal().empty()) return false;
  errors << "kavstation: " << window.Refusal() << "\n";
  return true;
}

}  // namespace

std::optional<int> OpenedInProgram(StationWindow& window, std::ostream& errors) {
  window.Opened();
  if (!TellRefusal(window, errors)) return std::nullopt;
  return window.ExitCode();
}

int EndOfProgram(const StationWindow& window, std::ostream& errors, bool windowsCode,
                 int loopResult) {
  return TellRefusal(window, errors) || windowsCode ? window.ExitCode() : loopResult;
}
