#include "cli/Station.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "cli/ExitCodes.h"
#include "cli/ImageCommands.h"
#include "cli/OutputQueue.h"
#include "cli/StationBoard.h"
#include "host/CancelSignals.h"
#include "host/ChildProcess.h"
#include "host/Console.h"
#include "update/CommState.h"

namespace {

using Json = nlohmann::ordered_json;
using host::ChildProcess;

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

// A folder of this station's own for the image copies, removed at the end.
class PrivateFolder {
 public:
  PrivateFolder() {
    namespace fs = std::filesystem;
    std::random_device random;
    std::error_code error;
    for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
      const fs::path candidate =
          fs::temp_directory_path(error) / ("kavflash-station-" + std::to_string(random()));
      if (!error && fs::create_directory(candidate, error) && !error) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
        path_ = candidate;
      }
    }
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return static_cast<bool>(file) || file.eof();
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file.flush());
}

std::string Line(const Json& event) {
  return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

// How the station shows its ports: a table redrawn in place on a terminal, lines naming
// their port into a file or pipe, or the runs' JSON events with their port.
class StationView {
 public:
  StationView(StationBoard& board, TOutputQueue& out, bool json)
      : board_(board), out_(out), json_(json), terminal_(!json && host::StdoutIsTerminal()) {}

  void Event(std::size_t port, const Json& event, const std::string& plain) {
    if (json_) {
      Json withPort = {{"port", board_.Ports()[port].name}};
      for (const auto& item : event.items()) withPort[item.key()] = item.value();
      out_.Text(Line(withPort));
    } else if (!terminal_ && !plain.empty()) {
      out_.Text(plain + "\n");
    }
  }

  // A message a run wrote on its error output.
  void Note(std::size_t port, const std::string& text) {
    if (!text.empty()) Notice(board_.Ports()[port].name + ": " + text);
  }

  // A message of the station's own: above the table, or on stderr.
  void Notice(const std::string& text) {
    if (!terminal_) {
      std::cerr << text << std::endl;
      return;
    }
    Erase();
    out_.Text(CutToWidth(text, Columns()) + "\n");
    Draw();
  }

  // Whether the table is redrawn as time goes by (rates, time left).
  bool Live() const { return terminal_; }

  void Redraw() {
    if (!terminal_) return;
    Erase();
    Draw();
  }

  void Summary() {
    if (json_) {
      out_.Text(Line(board_.Summary()));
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
  const bool json_;
  const bool terminal_;
  std::size_t drawn_ = 0;
};

}  // namespace

int RunStation(const FlashOptions& options) {
  if (options.repeat) {
    std::cerr << "kavflash: --repeat asks for each unit on one port; with several ports use "
                 "--continuous\n";
    return ExitUsage;
  }
  std::set<std::string> seen;
  for (const std::string& port : options.ports) {
    if (!seen.insert(port).second) {
      std::cerr << "kavflash: port " << port << " is given twice\n";
      return ExitUsage;
    }
  }
  // Loaded and checked once; each run gets its own copy, so that no run is refused the
  // file another one holds open.
  if (!LoadImageOrExplain(options.image)) return ExitImageRefused;
  std::string image;
  PrivateFolder folder;
  if (!ReadWholeFile(options.image, image) || folder.Path().empty()) {
    std::cerr << "kavflash: cannot copy " << options.image << " for the ports' runs\n";
    return ExitFailed;
  }

  TOutputQueue out(StdoutSink());
  StationBoard board(options.ports, ImageLength);
  StationView view(board, out, options.json);
  Mailbox mailbox;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  std::vector<std::thread> readers;
  const std::string program = host::CurrentProgramPath();
  // Stop requests are handled with the runs' messages, from now on.
  const host::CancelSignalWatch watch([&mailbox] {
    mailbox.Post({0, Message::Kind::StopRequest, {}});
  });

  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    runs.push_back(std::make_unique<ChildProcess>());
    const std::filesystem::path copy = folder.Path() / ("port-" + std::to_string(i) + ".kav");
    std::vector<std::string> arguments = {"flash", "--station-child", "--port", options.ports[i]};
    if (options.continuous) arguments.push_back("--continuous");
    arguments.push_back(copy.string());
    if (!WriteWholeFile(copy, image) || !runs[i]->Start(program, arguments)) {
      board.End(i, ExitFailed, "the port's run could not be started");
      continue;
    }
    ChildProcess& run = *runs[i];
    readers.emplace_back([&mailbox, &run, i] {
      std::string line;
      while (run.ReadLine(ChildProcess::Output::Standard, line)) {
        mailbox.Post({i, Message::Kind::Event, line});
      }
      mailbox.Post({i, Message::Kind::Ended, {}, run.Wait()});
    });
    readers.emplace_back([&mailbox, &run, i] {
      std::string line;
      while (run.ReadLine(ChildProcess::Output::Error, line)) {
        mailbox.Post({i, Message::Kind::Error, line});
      }
    });
  }

  view.Redraw();
  constexpr auto RedrawEvery = std::chrono::milliseconds(200);
  // Without a table to keep fresh the station sleeps until a run has something to say.
  const auto wait = view.Live() ? RedrawEvery : std::chrono::milliseconds(std::chrono::hours(1));
  auto drawn = StationBoard::Clock::now();
  int stopRequests = 0;
  while (!board.AllEnded()) {
    const std::optional<Message> message = mailbox.Take(wait);
    const auto now = StationBoard::Clock::now();
    if (message) {
      switch (message->kind) {
        case Message::Kind::Event: {
          const Json event = Json::parse(message->text, nullptr, false);
          if (event.is_discarded() || !event.is_object()) {
            view.Note(message->port, message->text);
          } else {
            view.Event(message->port, event, board.Take(message->port, event, now));
          }
          break;
        }
        case Message::Kind::Error:
          view.Note(message->port, message->text);
          break;
        case Message::Kind::StopRequest:
          // Every run gets every request: the first cancels, a second stops it at once.
          view.Notice(++stopRequests == 1
                          ? "Cancelling every port's run; press Ctrl-C again to stop at once."
                          : "Stopping every port's run at once.");
          for (const auto& run : runs) run->WriteInput("cancel\n");
          break;
        case Message::Kind::Ended:
          board.End(message->port, message->exitCode,
                    "the run ended without an outcome (exit code " +
                        std::to_string(message->exitCode) + ")");
          break;
      }
    }
    if (now - drawn >= RedrawEvery) {
      view.Redraw();
      drawn = now;
    }
  }
  for (std::thread& reader : readers) reader.join();
  view.Redraw();
  view.Summary();
  out.Flush();
  return board.ExitCode();
}
