#include "apps/kavflash/UnitSession.h"

#include "apps/kavflash/PortsCommand.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "apps/kavflash/ProgramLines.h"
#include "apps/kavflash/UnitImages.h"
#include "apps/kavflash/UnitSerials.h"
#include "apps/kavflash/console/ConsoleForm.h"
#include "apps/kavflash/console/ConsolePrinter.h"
#include "apps/kavflash/console/OutputQueue.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "core/worker/SyncQueue.h"
#include "platform/host/CancelSignals.h"
#include "platform/host/Console.h"
#include "platform/host/PortList.h"
#include "platform/os/SerialPlatform.h"
#include "services/job/VersionRule.h"
#include "services/ports/Fixture.h"
#include "services/ports/PortLookup.h"
#include "services/recording/Recording.h"
#include "services/recording/UnitRecorder.h"
#include "services/recording/WireTraceFile.h"
#include "services/runs/CompletionTexts.h"
#include "services/runs/ExitCodes.h"
#include "services/runs/UnitTally.h"
#include "services/text/Catalog.h"
#include "services/units/ScanReader.h"

namespace {

bool AskForAnotherUnit() {
  std::cerr << "\nもう1枚書く? [Enter: 次のKAV / q: 終了] " << std::flush;
  std::string answer;
  return static_cast<bool>(std::getline(std::cin, answer)) && answer != "q" && answer != "Q";
}

// What the session writes, and where the worker's window calls land: every event of the
// runs goes to the followers (the record, the trace), then to the printer.
struct RunConsole {
  RunConsole(const FlashOptions& options, std::uint32_t imageLength)
      // A station reads every port's run: progress once a second is plenty for its table
      // and spares it a wake per block of every port.
      : out(StdoutSink(), options.stationChild ? std::chrono::milliseconds(1000)
                                               : std::chrono::milliseconds(100)),
        printer(ModeOf(options), out, imageLength,
                options.continuous ? TryAgain::OnTheFixture
                : options.repeat   ? TryAgain::AnswerQuestion
                                   : TryAgain::SameCommand),
        form([this](const RunEvent& event) { Tell(event); }) {
    InstallMainThread(&mainThread);
    Form_Main = &form;
  }
  ~RunConsole() {
    CommThread.reset();
    Form_Main = nullptr;
    InstallMainThread(nullptr);
  }

  static OutputMode ModeOf(const FlashOptions& options) {
    if (options.json || options.stationChild) return OutputMode::Json;
    return host::StdoutIsTerminal() ? OutputMode::Terminal : OutputMode::Plain;
  }

  void Tell(const RunEvent& event) {
    if (follow) follow(event);
    printer.Print(event);
  }
  // What a bench fixture between units is waiting for (--continuous): `state` names it
  // for JSON, `text` says it to the operator.
  void TellFixture(const std::string& state, const std::string& text) {
    Tell(UnitEvent{state, text});
  }

  TOutputQueue out;
  TSyncQueue mainThread;
  ConsolePrinter printer;
  std::function<void(const RunEvent&)> follow;
  TConsoleForm form;
};

// Ends the recording once the units are done: records kept nowhere are said, and fail a
// session whose units succeeded.
int EndRecording(RecordWriter& records, int exitCode) {
  records.Close();
  const std::size_t unkept = records.Unkept();
  if (unkept == 0) return exitCode;
  const std::string count = std::to_string(unkept);
  PrintProgramLine(unkept == 1 ? Message("{1} record could not be kept anywhere: neither the "
                                         "record store nor the spool took them, and those units "
                                         "are not recorded",
                                         {count})
                               : Message("{1} records could not be kept anywhere: neither the "
                                         "record store nor the spool took them, and those units "
                                         "are not recorded",
                                         {count}));
  return exitCode == ExitSuccess ? ExitRecords : exitCode;
}

// A session of units, and what a request to stop does to it: during a run the first one
// is the Cancel button and a second one ends the program at once after closing the port;
// between runs (at the question for another unit) it ends the session as "q" would. On a
// fixture, where no question comes, the first one also ends the session after its unit.
class Session {
 public:
  // `quiet`: a station's run, whose station tells the operator about stop requests.
  // `trace`: the wire trace, written out before the program ends at once; may be null.
  // `records`: the recording, ended before the session ends between runs; may be null.
  Session(RunConsole& console, bool repeat, bool continuous, bool quiet, WireTraceFile* trace,
          RecordWriter* records)
      : console_(console),
        repeat_(repeat),
        continuous_(continuous),
        quiet_(quiet),
        trace_(trace),
        records_(records) {}

  void BeginRun() {
    const std::lock_guard lock(mutex_);
    running_ = true;
    requests_ = 0;
  }

  void EndRun(UpdateOutcome outcome) {
    const std::lock_guard lock(mutex_);
    running_ = false;
    tally_.Count(outcome);
  }

  int Units() {
    const std::lock_guard lock(mutex_);
    return tally_.Units();
  }

  // A stop was asked for during the run that just ended, and the session ends with it.
  bool Stopping() {
    const std::lock_guard lock(mutex_);
    return stopping_;
  }

  // Prints the closing count of a session of several units; returns the exit code.
  int Close() {
    const std::lock_guard lock(mutex_);
    if (repeat_) console_.Tell(SummaryEvent(tally_));
    return tally_.ExitCode();
  }

  // Called on the signal watch's thread.
  void OnStopRequest() {
    std::unique_lock lock(mutex_);
    if (!running_) {
      lock.unlock();
      // A fixture may be watched on the port between units.
      os::CloseAllPortsNow();
      int code = Close();
      console_.out.Flush();
      if (trace_ != nullptr) trace_->Flush();
      // Its lock and a record file's side files go, as at any other end.
      if (records_ != nullptr) code = EndRecording(*records_, code);
      std::_Exit(code);
    }
    if (++requests_ == 1) {
      AbortRequested = true;
      stopping_ = continuous_;
      if (!quiet_) {
        std::cerr << "\n"
                  << Localized(
                         "Cancelling: the unit is left unprogrammed and the port closed. "
                         "Press Ctrl-C again to stop at once.")
                  << "\n"
                  << std::flush;
      }
      return;
    }
    os::CloseAllPortsNow();
    tally_.Count(UpdateOutcome::Cancelled);
    if (trace_ != nullptr) trace_->Flush();
    if (!quiet_) {
      std::cerr << "\n" << Localized("Stopped at once; the port is closed.") << "\n" << std::flush;
    }
    std::_Exit(tally_.ExitCode());
  }

 private:
  RunConsole& console_;
  const bool repeat_;
  const bool continuous_;
  const bool quiet_;
  WireTraceFile* const trace_;
  RecordWriter* const records_;
  std::mutex mutex_;
  bool running_ = false;
  int requests_ = 0;
  bool stopping_ = false;
  UnitTally tally_;
};

// The device that `named` is now, or nothing after saying why there is none.
std::optional<std::string> LookUpPortOrExplain(const std::string& named) {
  const Result<std::string> device = LookUpPort(named, host::ListSerialPorts);
  if (device) return *device;
  PrintProgramLine(Message("{1}; the serial ports of this machine:", {device.Reason()}));
  PrintPorts(host::ListSerialPorts(), false, std::cerr, std::cerr);
  return std::nullopt;
}

// The serials a station gives its run, in the order given, for the units to come. The station
// may take back the one it gave last, until that unit's writing begins: the run then tells it
// withdrawn and asks for another scan.
class GivenUnits {
 public:
  void Give(std::string serial) {
    const std::lock_guard lock(mutex_);
    given_.push_back({std::move(serial), false});
    changed_.notify_all();
  }
  void End() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  // From the station's thread: a serial not taken yet is withdrawn before it is, the one
  // taken while its writing has not begun; one being written stays.
  void Withdraw() {
    const std::lock_guard lock(mutex_);
    if (!given_.empty()) {
      given_.back().withdrawn = true;
    } else if (!begun_) {
      heldWithdrawn_ = true;
    }
  }
  // The next serial, waited for; nothing once the station has gone.
  std::optional<std::string> Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_ || !given_.empty(); });
    if (given_.empty()) return std::nullopt;
    Given next = std::move(given_.front());
    given_.pop_front();
    heldWithdrawn_ = next.withdrawn;
    begun_ = false;
    return std::move(next.serial);
  }
  // Whether the serial taken last was withdrawn.
  bool Withdrawn() {
    const std::lock_guard lock(mutex_);
    return heldWithdrawn_;
  }
  // The unit of the serial taken last is written now, unless its serial was withdrawn: no
  // withdrawal holds from here on.
  bool Begin() {
    const std::lock_guard lock(mutex_);
    begun_ = !heldWithdrawn_;
    return begun_;
  }

 private:
  struct Given {
    std::string serial;
    bool withdrawn;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Given> given_;
  bool ended_ = false;
  bool heldWithdrawn_ = false;
  // Nothing taken yet is written.
  bool begun_ = true;
};

// A station's child takes its stop requests from the station on its input: a line
// "cancel" is one request, and so is the station going away; a line "unit SERIAL" is the
// next unit's serial, and "withdraw" takes the last one given back.
void FollowStation(Session& session, GivenUnits& units) {
  std::thread([&session, &units] {
    constexpr std::string_view Unit = "unit ";
    for (std::string line; std::getline(std::cin, line);) {
      if (line == "cancel") session.OnStopRequest();
      if (line == "withdraw") units.Withdraw();
      if (line.starts_with(Unit)) units.Give(line.substr(Unit.size()));
    }
    units.End();
    session.OnStopRequest();
  }).detach();
}

// Why the port failed a run, on stderr before the run's outcome.
void TellPortProblem(const std::string& port, const TRunResult& result) {
  if (result.problem.empty()) return;
  PrintProgramLine(result.portNotOpened ? Message("cannot open {1}: {2}", {port, result.problem})
                                        : result.problem);
}

// One unit's run on `port`, from start to its outcome on the console; `serial`, the unit's
// label (empty: not named). Returns how it ended.
TRunResult UpdateOneUnit(const std::string& port, const std::string& serial, RunConsole& console,
                         Session& session) {
  console.form.Start(port, serial);
  session.BeginRun();
  StartUpdate(port);
  const auto ended = [&] { return console.form.Advanced() && CommThread->Finished(); };
  while (!console.mainThread.RunUntil(ended, std::chrono::hours(1))) {
  }
  const TRunResult result = console.form.Result();
  TellPortProblem(port, result);
  console.form.TellResult();
  session.EndRun(result.outcome);
  // The outcome is shown before the question.
  console.out.Flush();
  return result;
}

// Ends a recording before its recorder goes, since the writer asks the recorder for the
// units in progress until then.
struct RecordingScope {
  RecordWriter* writer;
  ~RecordingScope() {
    if (writer != nullptr) writer->Close();
  }
};

}  // namespace

int RunUnits(const FlashOptions& options, const std::string& named, const CheckedImage& image,
             const CheckedJob* job, RecordWriter* records, WireTraceFile* trace) {
  const bool severalUnits = options.repeat || options.continuous;
  RunConsole console(options, image.length);
  if (job != nullptr) {
    console.form.Judge([versionAfter = job->manifest.versionAfter](TRunResult& result) {
      HoldToVersionAfter(result, versionAfter);
    });
  }
  Session session(console, severalUnits, options.continuous, options.stationChild, trace, records);
  std::optional<UnitRecorder> recorder;
  if (records != nullptr) {
    UnitRecord shared = SharedFields(image);
    if (job != nullptr) StampJob(shared, *job);
    recorder.emplace([records](const UnitRecord& row) { records->Write(row); }, std::move(shared),
                     host::ListSerialPorts);
    records->Start([](const std::string& text) { PrintProgramLine(text); },
                   [&recorder] { return recorder->OpenRows(EventTime::Now()); });
  }
  const RecordingScope recording{records};
  console.follow = [&](const RunEvent& event) {
    if (recorder) recorder->Take(named, event, EventTime::Now());
    if (trace == nullptr) return;
    if (const auto* start = std::get_if<StartEvent>(&event)) trace->BeginRun(start->device);
    if (const auto* status = std::get_if<StatusEvent>(&event)) {
      trace->Note("status: " + status->Line());
    }
  };
  const host::CancelSignalWatch watch([&session] { session.OnStopRequest(); });
  // Before the station's thread that gives them, which may outlive this.
  static GivenUnits givenUnits;
  if (options.stationChild) FollowStation(session, givenUnits);
  std::optional<UnitSerials> serials;
  std::string firstSerial;
  if (job != nullptr && RequiresSerial(job->manifest) && options.unit.empty() && !options.askUnit) {
    PrintProgramLine("the job " + job->manifest.name +
                     " names each unit by the serial on its label: give --unit SERIAL, or "
                     "--ask-unit to scan each one");
    return ExitUsage;
  }
  if (!options.unit.empty() || options.askUnit) {
    UnitSerials::Rules rules{job != nullptr ? job->unitPattern : UnitPattern{},
                             job != nullptr ? job->manifestSha256 : "",
                             image.sha256,
                             options.again,
                             records != nullptr      ? std::optional(options.recordIn)
                             : options.unitsRecorded ? std::optional(options.unitsRecordedIn)
                                                     : std::nullopt,
                             job != nullptr ? job->manifest.unitSerialPlace : std::nullopt};
    const auto ask = options.json || options.stationChild || !host::StdinIsTerminal()
                         ? UnitSerials::Ask::ByEvent
                         : UnitSerials::Ask::OnTerminal;
    UnitSerials::NextScan next = [] { return ReadScan(std::cin, ScanKept); };
    if (options.stationChild) next = [] { return givenUnits.Next(); };
    serials.emplace(std::move(rules), std::move(next), ask,
                    [&console](const RunEvent& event) { console.Tell(event); });
  }
  if (!options.unit.empty()) {
    const Result<std::string> serial = serials->Check(options.unit);
    if (!serial) {
      PrintProgramLine(Message("the unit's serial is refused: {1}", {serial.Reason()}));
      return ExitUnitRefused;
    }
    firstSerial = *serial;
  }
  Fixture fixture(named, [&](const std::string& problem) {
    console.TellFixture("problem", problem);
    console.out.Flush();
  });
  std::optional<UnitImages> unitImages;
  if (job != nullptr && job->manifest.unitSerialPlace) unitImages.emplace(*job);

  // A station may take a unit's serial back until its writing begins.
  const auto withdrawn = [&] { return options.stationChild && givenUnits.Withdrawn(); };
  const auto begin = [&] { return !options.stationChild || givenUnits.Begin(); };
  for (bool another = true; another;) {
    std::string serial = firstSerial;
    if (options.askUnit) {
      // The unit is not touched before it has its serial: not even a fixture's probe.
      const std::optional<std::string> scanned = serials->Scan();
      if (!scanned) break;
      serial = *scanned;
    }
    if (unitImages && !withdrawn()) {
      const Result<UnitRecord> shared = unitImages->Load(serial);
      if (!shared) {
        PrintProgramLine(shared.Reason());
        console.out.Flush();
        return ExitImageRefused;
      }
      if (recorder) recorder->Share(*shared);
    }
    std::string port;
    bool found = true;
    if (options.continuous) {
      if (!withdrawn()) console.TellFixture("waiting", "次のKAVを待っています");
      found = fixture.WaitForUnit(withdrawn);
      port = fixture.Device();
    } else if (const std::optional<std::string> device = LookUpPortOrExplain(named)) {
      port = *device;
    } else if (session.Units() == 0) {
      return ExitUsage;
    } else {
      // The adapter may be plugged in again before the answer, or the next scan.
      another = options.askUnit || AskForAnotherUnit();
      continue;
    }
    if (!begin()) {
      // Nothing of this unit is written or recorded: the station asks for it again.
      console.TellFixture("withdrawn", "取り消されました: " + serial);
      continue;
    }
    if (!found) {
      // No serial port at all: the run's own open fails and says why, as one unit's does.
      UpdateOneUnit(port, serial, console, session);
      break;
    }
    const TRunResult result = UpdateOneUnit(port, serial, console, session);
    if (serials && result.outcome == UpdateOutcome::Success) serials->Updated(serial);
    if (session.Stopping()) break;
    if (options.continuous) {
      console.TellFixture("removal", "KAVを取り外してください");
      // Only a run that succeeded read back what the unit is now; a failed one's is the
      // last unit's.
      const bool readBack = result.outcome == UpdateOutcome::Success;
      fixture.WaitUntilTakenAway(result.firstAppBaudRate, readBack ? result.versionAfter : "");
    } else {
      // The next unit's scan is the answer.
      another = options.repeat && (options.askUnit || AskForAnotherUnit());
    }
  }
  const int exitCode = session.Close();
  console.out.Flush();
  return records != nullptr ? EndRecording(*records, exitCode) : exitCode;
}
