#include "apps/kavflash/StationCommand.h"

#include <map>
#include <optional>

#include "apps/kavflash/ImageCommands.h"
#include "apps/kavflash/console/OutputQueue.h"
#include "apps/kavflash/console/StationConsole.h"
#include "core/update/CommState.h"
#include "platform/host/CancelSignals.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/Console.h"
#include "platform/host/PortList.h"
#include "services/ports/PortLookup.h"
#include "services/recording/Recording.h"
#include "services/recording/WireTraceFile.h"
#include "services/runs/ExitCodes.h"
#include "services/station/ImageCopies.h"
#include "services/station/Station.h"
#include "services/station/StationBoard.h"
#include "services/station/StationSetup.h"
#include "services/text/ProgramLine.h"

namespace {

// Usage errors of a station's options; empty when there are none.
std::string StationUsageProblem(const FlashOptions& options) {
  if (options.repeat) {
    return "--repeat asks for each unit on one port; with several ports use --continuous";
  }
  if (std::string problem =
          StationPortsUsageProblem(options.ports, options.continuous, host::ListSerialPorts);
      !problem.empty()) {
    return problem;
  }
  std::map<std::string, std::string> traces;
  for (const std::string& port : options.ports) {
    if (options.trace.empty()) continue;
    const std::string trace = TraceFileForPort(options.trace, port);
    if (const auto [other, fresh] = traces.emplace(trace, port); !fresh) {
      return "ports " + other->second + " and " + port + " would share the trace file " + trace;
    }
  }
  return {};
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
  std::unique_ptr<RecordWriter> records = OpenRecordingIfAsked(options);
  if (options.record && !records) return ExitRecords;
  const PrivateFolder folder;
  std::vector<std::string> copies;
  const std::string problem = CopyImageForPorts(folder, options.ports.size(), copies);
  if (!problem.empty()) {
    PrintProgramLine(problem);
    return ExitFailed;
  }

  TOutputQueue out(StdoutSink());
  const StationConsole::View view = options.json               ? StationConsole::View::Json
                                    : host::StdoutIsTerminal() ? StationConsole::View::Table
                                                               : StationConsole::View::Lines;
  StationBoard board(options.ports, ImageLength);
  StationConsole console(board, out, view);
  Station station(board, console);
  std::optional<StationRecording> recording;
  if (records) {
    recording.emplace(std::move(records), options.image, station,
                      [&station](const std::string& text) { station.Notice(ProgramLine(text)); });
  }
  // Stop requests are handled with the runs' messages, from now on.
  const host::CancelSignalWatch watch([&station] { station.RequestStop(); });
  const std::string program = host::CurrentProgramPath();
  for (std::size_t i = 0; i < options.ports.size(); ++i) {
    const std::string trace =
        options.trace.empty() ? "" : TraceFileForPort(options.trace, options.ports[i]);
    station.Start(i, program,
                  StationChildArguments(options.ports[i], options.continuous, trace, copies[i]));
  }
  const int exitCode = station.Supervise();
  out.Flush();
  return exitCode;
}
