// The station over its ports' runs: one port whose run misbehaves fails alone.

#include "services/station/Station.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/kavflash/console/StationConsole.h"
#include "platform/host/ChildProcess.h"
#include "services/runs/ExitCodes.h"

namespace {

// station_run_double is built beside this program.
std::string RunDoublePath() {
  // Swaps the program's name inside its own path and keeps what surrounds it, so station_tests.exe
  // becomes station_run_double.exe in the same folder. Searching from the end passes over a folder
  // of the same name; if the name is not found, the path comes back unchanged.
  std::string path = host::CurrentProgramPath();
  constexpr std::string_view Name = "station_tests";
  const std::size_t name = path.rfind(Name);
  return name == std::string::npos ? path : path.replace(name, Name.size(), "station_run_double");
}

// A port's run that updates its unit and ends.
std::vector<std::string> HealthyRun() {
  // The double's arguments: its exit code, its mode, then the lines it prints. "exit" is neither
  // of the modes that read input, so the run ends as soon as it has printed.
  return {std::to_string(ExitSuccess),
          "exit",
          R"({"event":"status","text":"KAV60を検出中です..."})",
          R"({"event":"progress","percent":0})",
          R"({"event":"progress","percent":100})",
          R"({"event":"result","outcome":"success","error":"","reason":"",)"
          R"("versionBefore":"KAV60 V1.00","version":"KAV60 V2.00",)"
          R"("model":"KAV60","blocks":4,"retries":{"probeTries":1,"blocksResent":0,"missedAcks":)"
          R"({"erase":0,"restart":0,"setSpeed":0,"writeBuffer":0,"writeFlash":0}}})"};
}

// A station over `ports`, shown on the command line as `view` into `out`.
struct ConsoleStation {
  // The queue is only referred to, so it must outlive this object; the tests declare it first for
  // that reason.
  ConsoleStation(const std::vector<std::string>& ports, StationConsole::View view,
                 TOutputQueue& out)
      : board(ports, 1024), console(board, out, view), station(board, console) {}
  // The order of these three matters: the console refers to the board, and the station to both, so
  // each must be built after what it uses and destroyed before it.
  StationBoard board;
  StationConsole console;
  Station station;
};

// The station's output, as a file or pipe gets it.
class StationOutput {
 public:
  // The sink keeps a pointer to this object, so the output must outlive the queue. Returning true
  // reports each write as done.
  TOutputQueue::Sink Sink() {
    return [this](const std::string& text) {
      text_ += text;
      return true;
    };
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A line the run on port C sends, and the text the station must show for it, up to the end of the
// line.
struct BadRun {
  const char* what;
  const char* line;
  const char* shown;
};

// Each failure gives the reason and then the line itself, made printable and cut to 60 characters.
// The summary line has 59 and is shown whole, while the long result stops after its "reason"
// field. Escape sequences come out as visible text such as \x1B.
const BadRun BadRuns[] = {
    {"not JSON", "Segmentation fault",
     "C: 失敗: its run sent a line that is not an event (not JSON): Segmentation fault"},
    {"a field of the wrong type", R"({"event":"progress","percent":"50"})",
     R"(C: 失敗: its run sent a line that is not an event (field "percent" is not a whole )"
     R"(number from 0 to 100): {"event":"progress","percent":"50"})"},
    {"a count out of range", R"({"event":"summary","succeeded":-3,"failed":0,"cancelled":0})",
     R"(C: 失敗: its run sent a line that is not an event (field "succeeded" is not a whole )"
     R"(number from 0 to 2147483647): {"event":"summary","succeeded":-3,"failed":0,"cancelled":0})"},
    {"a missing field", R"({"event":"status"})",
     R"(C: 失敗: its run sent a line that is not an event (field "text" is missing): )"
     R"({"event":"status"})"},
    {"an unknown event", R"({"event":"reboot"})",
     R"(C: 失敗: its run sent a line that is not an event (unknown event "reboot"): )"
     R"({"event":"reboot"})"},
    {"a wrongly typed count deep inside a result",
     R"({"event":"result","outcome":"success","error":"","reason":"","versionBefore":"",)"
     R"("version":"","model":"","blocks":4,"retries":{"probeTries":1,"blocksResent":0,"missedAcks":{"erase":"x"}}})",
     R"(C: 失敗: its run sent a line that is not an event (field "erase" is not a whole )"
     R"(number from 0): {"event":"result","outcome":"success","error":"","reason":"")"},
    {"escape sequences", "\x1b]0;pwned\x07",
     R"(C: 失敗: its run sent a line that is not an event (not JSON): \x1B]0;pwned\x07)"},
};

TEST(StationTest, ABadLineFailsItsPortAloneAndStopsItsRun) {
  for (const BadRun& c : BadRuns) {
    StationOutput output;
    // None of the expected exit codes, so a value that was never set cannot pass.
    int exitCode = -1;
    {
      // This inner block ends the station and then the queue before the output is read, so the
      // text is complete by then.
      TOutputQueue out(output.Sink());
      ConsoleStation shown({"A", "B", "C"}, StationConsole::View::Lines, out);
      Station& station = shown.station;
      // Two healthy ports run beside the bad one, to show that its failure leaves their units and
      // counts alone.
      station.Start(0, RunDoublePath(), HealthyRun());
      station.Start(1, RunDoublePath(), HealthyRun());
      // A run that goes on after its bad line: the station must stop it, or this waits
      // for ever.
      station.Start(2, RunDoublePath(),
                    {std::to_string(ExitCancelled), "wait",
                     R"({"event":"status","text":"KAV60を検出中です..."})", c.line,
                     R"({"event":"progress","percent":7})"});
      // Returns only when every port has ended, so the run on C, which waits on its input, has to
      // be stopped for the test to go on.
      exitCode = station.Supervise();
    }
    EXPECT_EQ(exitCode, ExitFailed) << c.what;
    const std::string& text = output.Text();
    // The newline belongs to the check: it shows that the failure line ends exactly there.
    EXPECT_NE(text.find(std::string(c.shown) + "\n"), std::string::npos) << c.what << ":\n" << text;
    EXPECT_NE(text.find("A: 更新完了 KAV60 V2.00\n"), std::string::npos) << c.what;
    EXPECT_NE(text.find("B: 更新完了 KAV60 V2.00\n"), std::string::npos) << c.what;
    // C also sends a progress of 7 after its bad line. Nothing from a port counts once it has
    // failed.
    EXPECT_EQ(text.find("C: 7 %"), std::string::npos) << c.what << ": taken after its bad line";
    EXPECT_NE(text.find("A: 1 updated, 0 failed, 0 cancelled"), std::string::npos) << c.what;
    EXPECT_NE(text.find("B: 1 updated, 0 failed, 0 cancelled"), std::string::npos) << c.what;
    // The run on C ends with ExitCancelled, yet the port stays failed, not cancelled.
    EXPECT_NE(text.find("C: 0 updated, 1 failed, 0 cancelled"), std::string::npos) << c.what;
  }
}

TEST(StationTest, APortWhoseRunCannotStartIsAFailedPort) {
  StationOutput output;
  int exitCode = -1;
  {
    TOutputQueue out(output.Sink());
    ConsoleStation shown({"A", "B"}, StationConsole::View::Lines, out);
    Station& station = shown.station;
    station.Start(0, RunDoublePath(), HealthyRun());
    // No such program exists, so the start itself fails. Start must turn that into a failed port
    // and leave A's run to finish.
    station.Start(1, RunDoublePath() + ".missing", HealthyRun());
    exitCode = station.Supervise();
  }
  EXPECT_EQ(exitCode, ExitFailed);
  EXPECT_NE(output.Text().find("B: 失敗: cannot start the port's updater: no such program\n"),
            std::string::npos)
      << output.Text();
  EXPECT_NE(output.Text().find("B: 0 updated, 1 failed, 0 cancelled"), std::string::npos);
}

TEST(StationTest, NoRunStartedIsNoSuccess) {
  StationOutput output;
  int exitCode = -1;
  {
    TOutputQueue out(output.Sink());
    ConsoleStation shown({"A", "B"}, StationConsole::View::Json, out);
    Station& station = shown.station;
    // With no run to wait for, Supervise must still return, and must not take the lack of any
    // failed unit for success.
    station.Start(0, RunDoublePath() + ".missing", {});
    station.Start(1, RunDoublePath() + ".missing", {});
    exitCode = station.Supervise();
  }
  EXPECT_EQ(exitCode, ExitFailed);
  // A port that never started counts as one failed unit in the summary too.
  EXPECT_NE(output.Text().find(R"("port":"A","updated":0,"failed":1)"), std::string::npos)
      << output.Text();
  EXPECT_NE(output.Text().find(R"("exitCode":1})"), std::string::npos) << output.Text();
}

TEST(StationTest, RunsThatEndWithoutAUnitAreNoSuccess) {
  StationOutput output;
  int exitCode = -1;
  {
    TOutputQueue out(output.Sink());
    ConsoleStation shown({"A"}, StationConsole::View::Lines, out);
    Station& station = shown.station;
    // A bench fixture stopped before any unit came.
    station.Start(0, RunDoublePath(),
                  {std::to_string(ExitCancelled), "exit",
                   R"({"event":"unit","state":"waiting","text":"次のKAVを待っています"})",
                   R"({"event":"summary","succeeded":0,"failed":0,"cancelled":0})"});
    exitCode = station.Supervise();
  }
  // No unit was counted, so the code comes from how the run ended. Zero failures alone must not
  // make it ExitSuccess.
  EXPECT_EQ(exitCode, ExitCancelled) << output.Text();
}

// A face that, each time a port's unit is cancelled, asks the next port to stop, round
// the ports, until every one has ended.
class StopChain final : public StationFace {
 public:
  // Takes the pointer by reference because the station needs its face when it is built: the face
  // comes first, and the test fills in the pointer afterwards.
  StopChain(Station*& station, const StationBoard& board) : station_(station), board_(board) {}
  void Event(std::size_t port, const RunEvent& event, const std::string&) override {
    const auto* result = std::get_if<ResultEvent>(&event);
    // Only a cancelled result passes the stop on; a status or any other event is ignored.
    if (result == nullptr || result->outcome != UpdateOutcome::Cancelled) return;
    cancelled.push_back(board_.Ports()[port].name);
    // Asks for the next stop from inside the station's own call to Event, so RequestStop has to
    // work there. The remainder closes the ring: with three ports, port 2 asks port 0.
    station_->RequestStop((port + 1) % board_.Ports().size());
  }
  void Failure(const std::string&) override {}
  void Note(std::size_t, const std::string&) override {}
  void Notice(const std::string&) override {}
  // Told of stops of the whole station only, so the count must stay 0 in this test.
  void StopRequested(int requests) override { stopRequests = requests; }
  bool Live() const override { return false; }
  void Redraw() override {}
  void Summary() override {}

  std::vector<std::string> cancelled;
  int stopRequests = 0;

 private:
  Station*& station_;
  const StationBoard& board_;
};

TEST(StationTest, AStopForOnePortCancelsThatPortsRunAlone) {
  StationBoard board({"A", "B", "C"}, 1024);
  Station* shown = nullptr;
  StopChain face(shown, board);
  Station station(board, face);
  // Must be set before the first Start: the face follows this pointer as soon as a unit is
  // cancelled.
  shown = &station;
  // In the "cancel" mode the double prints its status, then reads its input until a line "cancel"
  // and only then reports a cancelled unit. A port that is not asked would wait for ever.
  const std::vector<std::string> waiting = {std::to_string(ExitCancelled), "cancel",
                                            R"({"event":"status","text":"KAV60を検出中です..."})"};
  for (std::size_t i = 0; i < 3; ++i) station.Start(i, RunDoublePath(), waiting);
  // Starts the chain at the middle port, so the order B, C, A cannot be mistaken for plain port
  // order.
  station.RequestStop(1);
  EXPECT_EQ(station.Supervise(), ExitCancelled);
  // Only B was asked at first; each other port only once the one before it had stopped.
  EXPECT_EQ(face.cancelled, (std::vector<std::string>{"B", "C", "A"}));
  EXPECT_EQ(face.stopRequests, 0) << "a port's stop is no stop of the station";
  for (const StationBoard::Port& port : board.Ports()) {
    // A's stop asks B once more, after B has already been cancelled; that must not count a second
    // unit.
    EXPECT_EQ(port.units.cancelled, 1) << port.name;
  }
}

}  // namespace
