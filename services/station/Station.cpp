#include "services/station/Station.h"

#include <mutex>
#include <optional>
#include <thread>

#include "platform/host/ChildProcess.h"
#include "services/result/Result.h"
#include "services/runs/ExitCodes.h"
#include "services/station/Mailbox.h"
#include "services/station/RedrawThrottle.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

using host::ChildProcess;

// What a line that is not an event is shown as: its start, with nothing that can drive
// the terminal.
constexpr std::size_t ShownLineColumns = 60;

}  // namespace

struct Station::State {
  State(StationBoard& shownBoard, StationFace& shownFace)
      : board(shownBoard), face(shownFace), runs(board.Ports().size()) {}

  // Port `index` failed for `why`: the station says so and stops its run, whose reports
  // can no longer be trusted.
  void FailPort(std::size_t index, const std::string& why) {
    const std::string line = board.Fail(index, why);
    if (line.empty()) return;
    face.Failure(line);
    if (runs[index]) {
      // A cancel, then the end of its input: the run winds down and stops at once.
      runs[index]->WriteInput("cancel\n");
      runs[index]->CloseInput();
    }
  }

  void TakeLine(std::size_t index, const std::string& line, EventTime at,
                StationBoard::Clock::time_point now) {
    const Result<RunEvent> event = ReadEventLine(line);
    if (event) {
      if (follower != nullptr) follower->Take(board.Ports()[index].name, *event, at);
      face.Event(index, *event, board.Take(index, *event, now));
      return;
    }
    FailPort(index, Message("its run sent a line that is not an event ({1}): {2}",
                            {event.Reason(), CutToWidth(ShownText(line), ShownLineColumns)}));
  }

  void GiveUnit(std::size_t index, const std::string& serial) {
    if (runs[index] && !board.Ports()[index].ended)
      runs[index]->WriteInput("unit " + serial + "\n");
  }

  void Withdraw(std::size_t index) {
    if (runs[index] && !board.Ports()[index].ended) runs[index]->WriteInput("withdraw\n");
  }

  // A run that has ended reads no more.
  void PassOnStopRequest(std::size_t index) {
    if (runs[index] && !board.Ports()[index].ended) runs[index]->WriteInput("cancel\n");
  }

  void PassOnStopRequest() {
    // Every run gets every request: the first cancels, a second stops it at once.
    face.StopRequested(++stopRequests);
    for (std::size_t index = 0; index < runs.size(); ++index) PassOnStopRequest(index);
  }

  void RunEnded(std::size_t index, int exitCode, EventTime at) {
    const std::string why =
        Message("the run ended without an outcome (exit code {1})", {std::to_string(exitCode)});
    if (follower != nullptr) follower->RunEnded(board.Ports()[index].name, why, at);
    board.End(index, exitCode, why);
  }

  StationBoard& board;
  StationFace& face;
  StationMailbox mailbox;
  std::vector<std::unique_ptr<ChildProcess>> runs;
  std::vector<std::thread> readers;
  RunFollower* follower = nullptr;
  int stopRequests = 0;
  // Notices come from other threads: while the station supervises they wait in its mailbox,
  // else they are shown at once, one at a time.
  std::mutex notices;
  bool supervising = false;
};

Station::Station(StationBoard& board, StationFace& face)
    : state_(std::make_unique<State>(board, face)) {}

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
    s.FailPort(index, Message("cannot start the port's updater: {1}", {run->StartFailure()}));
    s.board.End(index, ExitFailed, "");
    return;
  }
  ChildProcess& started = *run;
  s.runs[index] = std::move(run);
  StationMailbox& mailbox = s.mailbox;
  s.readers.emplace_back([&mailbox, &started, index] {
    std::string line;
    while (started.ReadLine(ChildProcess::Output::Standard, line)) {
      mailbox.Post({index, StationMessage::Kind::Event, line});
    }
    mailbox.Post({index, StationMessage::Kind::Ended, {}, started.Wait()});
  });
  s.readers.emplace_back([&mailbox, &started, index] {
    std::string line;
    while (started.ReadLine(ChildProcess::Output::Error, line)) {
      mailbox.Post({index, StationMessage::Kind::Error, line});
    }
  });
}

void Station::Follow(RunFollower& follower) { state_->follower = &follower; }

void Station::Notice(const std::string& text) {
  State& s = *state_;
  const std::lock_guard lock(s.notices);
  if (s.supervising) {
    s.mailbox.Post({0, StationMessage::Kind::Notice, text});
  } else {
    s.face.Notice(text);
  }
}

void Station::RequestStop() { state_->mailbox.Post({0, StationMessage::Kind::StopRequest, {}}); }

void Station::RequestStop(std::size_t index) {
  state_->mailbox.Post({index, StationMessage::Kind::PortStopRequest, {}});
}

void Station::GiveUnit(std::size_t index, const std::string& serial) {
  state_->mailbox.Post({index, StationMessage::Kind::UnitSerial, serial});
}

void Station::Withdraw(std::size_t index) {
  state_->mailbox.Post({index, StationMessage::Kind::Withdrawal, {}});
}

int Station::Supervise() {
  State& s = *state_;
  {
    const std::lock_guard lock(s.notices);
    s.supervising = true;
  }
  RedrawThrottle throttle = RedrawThrottle::ForTerminal();
  s.face.Redraw();
  throttle.Take(StationBoard::Clock::now());
  // Without a live face to keep fresh the station sleeps until a run has something to say.
  const auto wait =
      s.face.Live() ? throttle.Every() : std::chrono::milliseconds(std::chrono::hours(1));
  while (!s.board.AllEnded()) {
    const std::optional<StationMessage> message = s.mailbox.Take(wait);
    const auto now = StationBoard::Clock::now();
    if (message) {
      switch (message->kind) {
        case StationMessage::Kind::Event:
          s.TakeLine(message->port, message->text, message->at, now);
          break;
        case StationMessage::Kind::Notice:
          s.face.Notice(message->text);
          break;
        case StationMessage::Kind::Error:
          s.face.Note(message->port, message->text);
          break;
        case StationMessage::Kind::StopRequest:
          s.PassOnStopRequest();
          break;
        case StationMessage::Kind::PortStopRequest:
          s.PassOnStopRequest(message->port);
          break;
        case StationMessage::Kind::UnitSerial:
          s.GiveUnit(message->port, message->text);
          break;
        case StationMessage::Kind::Withdrawal:
          s.Withdraw(message->port);
          break;
        case StationMessage::Kind::Ended:
          s.RunEnded(message->port, message->exitCode, message->at);
          break;
      }
    }
    if (throttle.Take(now)) s.face.Redraw();
  }
  for (std::thread& reader : s.readers) reader.join();
  {
    const std::lock_guard lock(s.notices);
    s.supervising = false;
    while (const std::optional<StationMessage> message = s.mailbox.Take({})) {
      if (message->kind == StationMessage::Kind::Notice) s.face.Notice(message->text);
    }
  }
  s.face.Redraw();
  s.face.Summary();
  return s.board.ExitCode();
}
