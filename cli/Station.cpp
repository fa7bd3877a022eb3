#include "cli/Station.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "cli/ImageCommands.h"
#include "cli/Outcome.h"
#include "cli/PortLookup.h"
#include "cli/Recording.h"
#include "cli/RunEvents.h"
#include "cli/StationBoard.h"
#include "cli/TerminalText.h"
#include "cli/WireTraceFile.h"
#include "host/CancelSignals.h"
#include "host/ChildProcess.h"
#include "host/Console.h"
#include "host/PortList.h"
#include "update/CommState.h"

namespace {

using host::ChildProcess;
namespace fs = std::filesystem;

// A line from one port's run: an event on its output, a message on its error output, or
// the end of the run with its exit code.
struct Message {
  std::size_t port;
  enum class Kind { Event, Error, Ended, StopRequest } kind;
  std::string text;
  int exitCode = 0;
};

class Mailbox {
 public:
  void Post(Message message) {
    {
      const std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
    }
    changed_.notify_one();
  }
  // The next message, or nothing once `wait` has passed.
  std::optional<Message> Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return !messages_.empty(); })) return std::nullopt;
    Message message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Message> messages_;
};

// An operating system's error text, as the command line's reasons are written.
std::string Lowercased(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Where the temporary folder is looked for, to name it when it cannot be used.
std::string TemporaryFolderName() {
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

// A folder of this station's own for the image copies, removed at the end.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) {
      problem_ = TemporaryFolderName() + ": " + Lowercased(error.message());
      return;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("kavflash-station-" + std::to_string(random()));
      if (fs::create_directory(candidate, error) && !error) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
        path_ = candidate;
      } else if (error) {
        problem_ = candidate.string() + ": " + Lowercased(error.message());
        return;
      }
    }
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  // Why there is no folder: its path and the cause.
  const std::string& Problem() const { return problem_; }

 private:
  fs::path path_;
  std::string problem_;
};

// Writes the image loaded last, header and body as they were checked and nothing past
// them. Empty when written, else the path and the cause.
std::string SaveCheckedImage(const fs::path& path) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(ImageHeader.data()), ImageHeader.size());
  file.write(reinterpret_cast<const char*>(ImageData.data()), ImageLength);
  if (file.flush()) return {};
  return path.string() + ": " + Lowercased(std::strerror(errno));
}

// What the station shows of its ports, as Station::View says.
class StationView {
 public:
  StationView(StationBoard& board, TOutputQueue& out, Station::View view)
      : board_(board), out_(out), view_(view) {}

  // An event of port `port`'s run, with its plain line (empty when it shows nothing new).
  void Event(std::size_t port, const RunEvent& event, const std::string& plain) {
    if (view_ == Station::View::Json) {
      out_.Text(EventLine(event, board_.Ports()[port].name));
    } else if (view_ == Station::View::Lines && !plain.empty()) {
      out_.Text(plain + "\n");
    }
  }

  // A port the station itself failed: in its place among the port lines, or as a notice.
  void Failure(const std::string& line) {
    if (view_ == Station::View::Lines) {
      out_.Text(line + "\n");
    } else {
      Notice(line);
    }
  }

  // A message a run wrote on its error output.
  void Note(std::size_t port, const std::string& text) {
    if (!text.empty()) Notice(ShownText(board_.Ports()[port].name + ": " + text));
  }

  // A message of the station's own, ready for a terminal: above the table, or on stderr.
  void Notice(const std::string& text) {
    if (view_ != Station::View::Table) {
      std::cerr << text << std::endl;
      return;
    }
    Erase();
    out_.Text(CutToWidth(text, Columns()) + "\n");
    Draw();
  }

  // Whether the table is redrawn as time goes by (rates, time left).
  bool Live() const { return view_ == Station::View::Table; }

  void Redraw() {
    if (!Live()) return;
    Erase();
    Draw();
  }

  void Summary() {
    if (view_ == Station::View::Json) {
      out_.Text(EventLine(board_.Summary()));
      return;
    }
    std::string text = "\n";
    for (const std::string& line : board_.SummaryLines()) text += line + "\n";
    out_.Text(text);
  }

 private:
  void Erase() {
    // Up over the table drawn last, clearing each line.
    std::string text;
    for (std::size_t i = 0; i < drawn_; ++i) text += "\x1b[1A\x1b[2K";
    text += "\r";
    out_.Text(text);
    drawn_ = 0;
  }
  void Draw() {
    std::string text;
    const std::vector<std::string> lines = board_.Table(Columns());
    for (const std::string& line : lines) text += line + "\n";
    out_.Text(text);
    drawn_ = lines.size();
  }

  // Lines kept shorter than the terminal, so that none wraps and the table can be
  // redrawn in place.
  static std::size_t Columns() { return host::TerminalColumns() - 1; }

  StationBoard& board_;
  TOutputQueue& out_;
  const Station::View view_;
  std::size_t drawn_ = 0;
};

// What a line that is not an event is shown as: its start, with nothing that can drive
// the terminal.
constexpr std::size_t ShownLineColumns = 60;

}  // namespace

struct Station::State {
  State(const std::vector<std::string>& ports, std::uint32_t imageLength, View shown,
        TOutputQueue& out)
      : board(ports, imageLength), view(board, out, shown), runs(ports.size()) {}

  // Port `index` failed for `why`: the station says so and stops its run, whose reports
  // can no longer be trusted.
  void FailPort(std::size_t index, const std::string& why) {
    const std::string line = board.Fail(index, why);
    if (line.empty()) return;
    view.Failure(line);
    if (runs[index]) {
      // A cancel, then the end of its input: the run winds down and stops at once.
      runs[index]->WriteInput("cancel\n");
      runs[index]->CloseInput();
    }
  }

  void TakeLine(std::size_t index, const std::string& line, StationBoard::Clock::time_point now) {
    std::string problem;
    if (const std::optional<RunEvent> event = ReadEventLine(line, problem)) {
      if (recorder != nullptr) recorder->Take(board.Ports()[index].name, *event);
      view.Event(index, *event, board.Take(index, *event, now));
      return;
    }
    FailPort(index, "its run sent a line that is not an event (" + problem +
                        "): " + CutToWidth(ShownText(line), ShownLineColumns));
  }

  void PassOnStopRequest() {
    // Every run gets every request: the first cancels, a second stops it at once.
    view.Notice(++stopRequests == 1
                    ? "Cancelling every port's run; press Ctrl-C again to stop at once."
                    : "Stopping every port's run at once.");
    for (const auto& run : runs) {
      if (run) run->WriteInput("cancel\n");
    }
  }

  StationBoard board;
  StationView view;
  Mailbox mailbox;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  std::vector<std::thread> readers;
  UnitRecorder* recorder = nullptr;
  int stopRequests = 0;
};

Station::Station(const std::vector<std::string>& ports, std::uint32_t imageLength, View view,
                 TOutputQueue& out)
    : state_(std::make_unique<State>(ports, imageLength, view, out)) {}

Station::~Station() {
  for (std::thread& reader : state_->readers) {
    if (reader.joinable()) reader.join();
  }
}

void Station::Start(std::size_t index, const std::string& program,
                    const std::vector<std::string>& arguments) {
  State& s = *state_;
  auto run = std::make_unique<ChildProcess>();
  if (!run->Start(program, arguments)) {
    s.FailPort(index, "cannot start the port's updater: " + run->StartFailure());
    s.board.End(index, ExitFailed, "");
    return;
  }
  ChildProcess& started = *run;
  s.runs[index] = std::move(run);
  Mailbox& mailbox = s.mailbox;
  s.readers.emplace_back([&mailbox, &started, index] {
    std::string line;
    while (started.ReadLine(ChildProcess::Output::Standard, line)) {
      mailbox.Post({index, Message::Kind::Event, line});
    }
    mailbox.Post({index, Message::Kind::Ended, {}, started.Wait()});
  });
  s.readers.emplace_back([&mailbox, &started, index] {
    std::string line;
    while (started.ReadLine(ChildProcess::Output::Error, line)) {
      mailbox.Post({index, Message::Kind::Error, line});
    }
  });
}

void Station::RecordInto(UnitRecorder& recorder) { state_->recorder = &recorder; }

void Station::Notice(const std::string& text) { state_->view.Notice(ShownText(text)); }

void Station::RequestStop() { state_->mailbox.Post({0, Message::Kind::StopRequest, {}}); }

int Station::Supervise() {
  State& s = *state_;
  s.view.Redraw();
  constexpr auto RedrawEvery = std::chrono::milliseconds(200);
  // Without a table to keep fresh the station sleeps until a run has something to say.
  const auto wait = s.view.Live() ? RedrawEvery : std::chrono::milliseconds(std::chrono::hours(1));
  auto drawn = StationBoard::Clock::now();
  while (!s.board.AllEnded()) {
    const std::optional<Message> message = s.mailbox.Take(wait);
    const auto now = StationBoard::Clock::now();
    if (message) {
      switch (message->kind) {
        case Message::Kind::Event:
          s.TakeLine(message->port, message->text, now);
          break;
        case Message::Kind::Error:
          s.view.Note(message->port, message->text);
          break;
        case Message::Kind::StopRequest:
          s.PassOnStopRequest();
          break;
        case Message::Kind::Ended: {
          const std::string why = "the run ended without an outcome (exit code " +
                                  std::to_string(message->exitCode) + ")";
          if (s.recorder != nullptr) s.recorder->RunEnded(s.board.Ports()[message->port].name, why);
          s.board.End(message->port, message->exitCode, why);
          break;
        }
      }
    }
    if (now - drawn >= RedrawEvery) {
      s.view.Redraw();
      drawn = now;
    }
  }
  for (std::thread& reader : s.readers) reader.join();
  s.view.Redraw();
  s.view.Summary();
  return s.board.ExitCode();
}

namespace {

// Usage errors of a station's options; empty when there are none.
std::string StationUsageProblem(const FlashOptions& options) {
  if (options.repeat) {
    return "--repeat asks for each unit on one port; with several ports use --continuous";
  }
  std::set<std::string> seen;
  std::map<std::string, std::string> traces;
  for (const std::string& port : options.ports) {
    if (!seen.insert(port).second) return "port " + port + " is given twice";
    if (options.trace.empty()) continue;
    const std::string trace = TraceFileForPort(options.trace, port);
    if (const auto [other, fresh] = traces.emplace(trace, port); !fresh) {
      return "ports " + other->second + " and " + port + " would share the trace file " + trace;
    }
  }
  // A fixture waits for an adapter that is not plugged in yet; one unit per port needs
  // every port now, and two names of one port would have one run refused.
  if (options.continuous) return {};
  const std::vector<host::SerialPortInfo> present = host::ListSerialPorts();
  std::map<std::string, std::string> named;
  for (const std::string& port : options.ports) {
    const PortLookup lookup = LookUpPort(port, [&present] { return present; });
    if (lookup.device.empty()) return "port " + port + ": " + lookup.problem;
    if (const auto [other, fresh] = named.emplace(lookup.device, port); !fresh) {
      return "ports " + other->second + " and " + port + " are both " + lookup.device;
    }
  }
  return {};
}

// Each port's run gets its own copy of the checked image, so that no run is refused the
// file another one holds open, and none reads what the station did not check. Empty when
// every copy was written, else why not.
std::string CopyImageForPorts(const PrivateFolder& folder, std::size_t ports,
                              std::vector<std::string>& copies) {
  if (folder.Path().empty()) {
    return "cannot make a folder for the ports' copies of the image in " + folder.Problem();
  }
  for (std::size_t i = 0; i < ports; ++i) {
    const fs::path copy = folder.Path() / ("port-" + std::to_string(i) + ".kav");
    if (std::string problem = SaveCheckedImage(copy); !problem.empty()) {
      return "cannot copy the image for the ports' runs: " + problem;
    }
    copies.push_back(copy.string());
  }
  return {};
}

std::vector<std::string> StationChildArguments(const FlashOptions& options, std::size_t index,
                                               const std::string& image) {
  std::vector<std::string> arguments = {"flash", "--station-child", "--port", options.ports[index]};
  if (options.continuous) arguments.push_back("--continuous");
  if (!options.trace.empty()) {
    arguments.push_back("--trace");
    arguments.push_back(TraceFileForPort(options.trace, options.ports[index]));
  }
  arguments.push_back(image);
  return arguments;
}

}  // namespace

int RunStation(const FlashOptions& options) {
  if (const std::string problem = StationUsageProblem(options); !problem.empty()) {
    std::cerr << "kavflash: " << ShownText(problem) << "\n";
    return ExitUsage;
  }
  if (!LoadImageOrExplain(options.image)) return ExitImageRefused;
  const std::unique_ptr<RecordStore> records = OpenRecordsIfAsked(options);
  if (options.record && !records) return ExitRecords;
  const PrivateFolder folder;
  std::vector<std::string> copies;
  const std::string problem = CopyImageForPorts(folder, options.ports.size(), copies);
  if (!problem.empty()) {
    std::cerr << "kavflash: " << ShownText(problem) << "\n";
    return ExitFailed;
  }

  TOutputQueue out(StdoutSink());
  const Station::View view = options.json               ? Station::View::Json
                             : host::StdoutIsTerminal() ? Station::View::Table
                                                        : Station::View::Lines;
  Station station(options.ports, ImageLength, view, out);
  std::optional<UnitRecorder> recorder;
  if (records) {
    recorder.emplace(
        *records, SharedFields(options.image), host::ListSerialPorts,
        [&station](const std::string& trouble) { station.Notice("kavflash: " + trouble); });
    station.RecordInto(*recorder);
  }
  // Stop requests are handled with the runs' messages, from now on.
  const host::CancelSignalWatch watch([&station] { station.RequestStop(); });
  const std::string program = host::CurrentProgramPath();
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    station.Start(i, program, StationChildArguments(options, i, copies[i]));
  }
  const int exitCode = station.Supervise();
  out.Flush();
  return exitCode;
}
