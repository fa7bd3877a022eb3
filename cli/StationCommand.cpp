/*
 * Prepares and runs an update on several ports. The checks go from cheap to costly (options, image
 * file, trace files, recording, image copies), and each can end the command with its own exit code
 * before a child run exists. Then the board, the console and the station are built over one output
 * queue, the recorder is attached if asked for, and one child is started per port. A port, its
 * image copy and its run share one index throughout.
 */
#include "cli/StationCommand.h"

#include <map>
#include <optional>
#include <set>

#include "cli/ImageCommands.h"
#include "cli/StationImageCopies.h"
#include "console/OutputQueue.h"
#include "console/StationConsole.h"
#include "host/CancelSignals.h"
#include "host/ChildProcess.h"
#include "host/Console.h"
#include "host/PortList.h"
#include "ports/PortLookup.h"
#include "recording/Recording.h"
#include "recording/UnitRecorder.h"
#include "recording/WireTraceFile.h"
#include "runs/Outcome.h"
#include "station/Station.h"
#include "station/StationBoard.h"
#include "text/ProgramLine.h"
#include "update/CommState.h"

namespace {

// Usage errors of a station's options; empty when there are none.
std::string StationUsageProblem(const FlashOptions& options) {
  if (options.repeat) {
    return "--repeat asks for each unit on one port; with several ports use --continuous";
  }
  std::set<std::string> seen;
  // Maps each trace file name to the port that claimed it first, so that a clash can name both
  // ports.
  std::map<std::string, std::string> traces;
  for (const std::string& port : options.ports) {
    if (!seen.insert(port).second) return "port " + port + " is given twice";
    if (options.trace.empty()) continue;
    const std::string trace = TraceFileForPort(options.trace, port);
    // emplace leaves an existing entry alone when the name is taken, so `other` then points at the
    // earlier port.
    if (const auto [other, fresh] = traces.emplace(trace, port); !fresh) {
      return "ports " + other->second + " and " + port + " would share the trace file " + trace;
    }
  }
  // Two names of one port would have one run refused, or wait for ever in continuous mode.
  return StationPortsProblem(options.ports, options.continuous, host::ListSerialPorts);
}

// Why a port's trace file cannot be written, as a single run says it; empty when every one can.
std::string StationTraceProblem(const FlashOptions& options) {
  if (options.trace.empty()) return {};
  for (const std::string& port : options.ports) {
    std::string problem = TraceFileProblem(TraceFileForPort(options.trace, port));
    if (!problem.empty()) return problem;
  }
  return {};
}

// The image goes last as the positional argument, and it is the port's own copy rather than
// options.image. Neither --json nor recording is passed on, because this process shows the output
// and writes the records.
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
    PrintProgramLine(problem);
    return ExitUsage;
  }
  if (!LoadImageOrExplain(options.image)) return ExitImageRefused;
  if (const std::string problem = StationTraceProblem(options); !problem.empty()) {
    PrintProgramLine(problem);
    return ExitUsage;
  }
  const std::unique_ptr<RecordWriter> records = OpenRecordingIfAsked(options);
  // A null writer is normal when no recording was asked for; it ends the command only when one
  // was.
  if (options.record && !records) return ExitRecords;
  // The children are given paths of copies made for this folder, so it stays in scope until
  // Supervise has returned.
  const PrivateFolder folder;
  std::vector<std::string> copies;
  const std::string problem = CopyImageForPorts(folder, options.ports.size(), copies);
  if (!problem.empty()) {
    PrintProgramLine(problem);
    return ExitFailed;
  }

  TOutputQueue out(StdoutSink());
  // --json wins even on a terminal; without it a terminal gets the table and a file or pipe gets
  // lines.
  const StationConsole::View view = options.json               ? StationConsole::View::Json
                                    : host::StdoutIsTerminal() ? StationConsole::View::Table
                                                               : StationConsole::View::Lines;
  StationBoard board(options.ports, ImageLength);
  StationConsole console(board, out, view);
  Station station(board, console);
  std::optional<UnitRecorder> recorder;
  if (records) {
    recorder.emplace([&records](const UnitRecord& row) { records->Write(row); },
                     SharedFields(options.image), host::ListSerialPorts);
    // Both callbacks refer to locals, so the station and the recorder have to exist before the
    // writer starts.
    records->Start([&station](const std::string& text) { station.Notice(ProgramLine(text)); },
                   [&recorder] { return recorder->OpenRows(EventTime::Now()); });
    station.Follow(*recorder);
  }
  // Declared after the station and the recorder, so it is destroyed before them, while what the
  // callbacks refer to still exists.
  const RecordingScope recording{records.get()};
  // Stop requests are handled with the runs' messages, from now on.
  const host::CancelSignalWatch watch([&station] { station.RequestStop(); });
  const std::string program = host::CurrentProgramPath();
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    station.Start(i, program, StationChildArguments(options, i, copies[i]));
  }
  const int exitCode = station.Supervise();
  // The summary may still be queued when Supervise returns, so the queue is flushed before the
  // exit code goes back.
  out.Flush();
  return exitCode;
}
