/*
 * Runs one station over several ports, from its options to its exit code. PrepareStation checks
 * the request and gives the board that the console and the Station both work on; Supervise then
 * holds this thread until the runs are over. With askUnit, a ScanRouter stands between station and
 * console, and a thread of its own feeds it scans from the input. The order of setting up and
 * ending matters, since that thread may outlive this function while the station and console do
 * not.
 */
#include "apps/kavflash/StationCommand.h"

#include "apps/kavflash/ImageCommands.h"
#include "apps/kavflash/JobCommands.h"
#include "apps/kavflash/ProgramLines.h"
#include "apps/kavflash/console/OutputQueue.h"
#include "apps/kavflash/console/StationConsole.h"
#include "platform/host/CancelSignals.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/Console.h"
#include "platform/host/PortList.h"
#include "services/recording/Recording.h"
#include "services/runs/ExitCodes.h"
#include "services/station/ScanRouter.h"
#include "services/station/Station.h"
#include "services/station/StationPreparation.h"
#include "services/text/Catalog.h"
#include "services/text/ProgramLine.h"
#include "services/text/ShownText.h"
#include "services/units/ScanReader.h"

#include <iostream>
#include <memory>
#include <thread>

namespace {

// Why the station did not start, as kavflash says it.
void TellRefusal(const FlashOptions& options, const StartRefusal& refusal) {
  switch (refusal.step) {
    case StartStep::Image:
      ExplainImageRefusal(options.image, refusal.reason);
      return;
    case StartStep::Job:
      // An empty job at this step means that the image was given without one, so the refusal is
      // explained by the image and not by a job.
      if (options.job.empty()) {
        ExplainBareImageRefusal(options.image);
      } else {
        ExplainJobRefusal(options.job, refusal.reason);
      }
      return;
    case StartStep::Records:
      TellRecordsRefused(options.recordIn, options.spool, refusal.reason);
      return;
    default:
      PrintProgramLine(refusal.reason);
  }
}

// What became of a scan, as kavflash's console says it, in English as its options are.
std::string ConsoleScanWords(ScanSaid said, const std::string& serial, const std::string& port) {
  // The serial comes from a scanner, so it goes through ShownText before it reaches the console,
  // as the port's name does.
  const std::string unit = ShownText(serial);
  const std::string named = ShownText(port);
  switch (said) {
    case ScanSaid::Given:
      return unit + " for " + named;
    case ScanSaid::GivenElsewhere:
      return unit + " is not given to " + named +
             ": it was given to another port of this station already; --again updates it "
             "again on purpose";
    case ScanSaid::TakenBack:
      // No port is named when the scan had not been given to one yet.
      if (port.empty()) return unit + " taken back: it goes to no port";
      return unit + " taken back from " + named + ": its unit is not written";
    case ScanSaid::BeingWritten:
      return unit + " is not taken back from " + named +
             ": its unit is being written; Ctrl-C stops the station";
    case ScanSaid::NothingToTakeBack:
      if (port.empty()) return "no scan is kept to take back";
      return named + " holds no serial to take back";
  }
  return {};
}

}  // namespace

int RunStation(const FlashOptions& options) {
  if (options.repeat) {
    PrintProgramLine(
        Message("--repeat asks for each unit on one port; with several ports use --continuous"));
    return ExitUsage;
  }
  StationRequest request{options.ports,        options.image, options.continuous,
                         std::nullopt,         options.trace, host::CurrentProgramPath(),
                         host::ListSerialPorts};
  request.job = options.job;
  request.askUnit = options.askUnit;
  request.again = options.again;
  // Left unset without record, so the request then names neither a store nor a spool.
  if (options.record) request.records = StationRequest::Records{options.recordIn, options.spool};
  Result<PreparedStation, StartRefusal> prepared = PrepareStation(request);
  if (!prepared) {
    TellRefusal(options, prepared.WhyNot());
    return prepared.WhyNot().exitCode;
  }

  TOutputQueue out(StdoutSink());
  // JSON wins over the terminal check, so a program gets the same form whether or not its output
  // is a terminal.
  const StationConsole::View view = options.json               ? StationConsole::View::Json
                                    : host::StdoutIsTerminal() ? StationConsole::View::Table
                                                               : StationConsole::View::Lines;
  StationConsole console(prepared->Board(), out, view);
  // Shared with the thread that reads the scans, which is left blocked on the input at the end.
  const auto scans =
      std::make_shared<ScanRouter>(console, options.ports, options.again, ConsoleScanWords);
  // When units are scanned, the station talks to the router, which was given the console above;
  // otherwise it talks to the console directly. The cast gives both branches one type.
  Station station(prepared->Board(), options.askUnit ? static_cast<StationFace&>(*scans) : console);
  if (options.askUnit) {
    // Before the thread starts, so that the first scan already finds its station.
    scans->Attach(station);
    // Detached because a thread blocked on the input cannot be joined; its copy of the pointer
    // keeps the router alive for as long as it reads.
    std::thread([scans] {
      while (const std::optional<std::string> scan = ReadScan(std::cin, ScanKept)) {
        scans->Take(*scan);
      }
      scans->End();
    }).detach();
  }
  // Stop requests are handled with the runs' messages, from now on.
  const host::CancelSignalWatch watch([&station] { station.RequestStop(); });
  prepared->Start(station,
                  [&station](const std::string& text) { station.Notice(ProgramLine(text)); });
  const int exitCode = station.Supervise();
  // Must come before the station and the console go out of scope, as the reading thread may still
  // pass a scan to the router.
  scans->Detach();
  out.Flush();
  return exitCode;
}
