/*
 * Takes the options of a flash run through their checks in a fixed order and starts the units once
 * they pass; a check that fails prints its reason and returns its exit code at once. Port names
 * and production mode come first, since they hold for a station as well. Several ports then leave
 * for RunStation, before a job, image, trace or record store is opened here. For one port,
 * RunFlash owns what it opened and lends plain pointers to RunUnits, so these are good only until
 * that call returns.
 */
#include "apps/kavflash/FlashCommand.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/kavflash/ImageCommands.h"
#include "apps/kavflash/JobCommands.h"
#include "apps/kavflash/PortsCommand.h"
#include "apps/kavflash/ProgramLines.h"
#include "apps/kavflash/StationCommand.h"
#include "apps/kavflash/UnitSession.h"
#include "platform/host/PortList.h"
#include "services/image/CheckedImage.h"
#include "services/job/BenchTrust.h"
#include "services/job/Job.h"
#include "services/ports/PortLookup.h"
#include "services/recording/Recording.h"
#include "services/recording/WireTraceFile.h"
#include "services/result/Result.h"
#include "services/runs/CompletionTexts.h"
#include "services/runs/ExitCodes.h"
#include "services/runs/UnitTally.h"
#include "services/text/Catalog.h"

namespace {

// The port to use when none was given, or nothing after saying why there is none.
std::optional<std::string> ChoosePort() {
  const std::vector<host::SerialPortInfo> ports = host::ListSerialPorts();
  if (const std::optional<std::string> only = OnlyUsbPort(ports)) {
    PrintProgramLine(Message("using {1}, the only USB serial port", {*only}));
    return only;
  }
  PrintProgramLine(
      Message("no --port, and not exactly one USB serial port to use; the serial ports of this "
              "machine:"));
  PrintPorts(ports, false, std::cerr, std::cerr);
  return std::nullopt;
}
}  // namespace

Result<> TakeFlashFiles(const std::vector<std::string>& files, bool job, FlashOptions& options) {
  // A second file passes only with both `job` and `stationChild` set. The caller must give at
  // least one file, as front() below is undefined on an empty list.
  if (files.size() == 2 && !(job && options.stationChild)) {
    return Refused(job ? "--job takes one JOB" : "give one IMAGE");
  }
  if (job) {
    options.job = files.front();
    options.image = files.size() == 2 ? files.back() : "";
  } else {
    options.image = files.front();
  }
  return {};
}

int RunFlash(FlashOptions options) {
  for (const std::string& port : options.ports) {
    if (const Result<> named = CheckPortName(port); !named) {
      PrintProgramLine(named.Reason());
      return ExitUsage;
    }
  }
  if (options.job.empty() && ProductionMode()) {
    ExplainBareImageRefusal(options.image);
    return ExitJobRefused;
  }
  // Past this line there is at most one port, so ports.front() at the end is the whole choice.
  if (options.ports.size() > 1) return RunStation(options);
  if (options.repeat && options.continuous) {
    PrintProgramLine(Message("--repeat and --continuous do not go together"));
    return ExitUsage;
  }
  if (!options.unit.empty() && (options.repeat || options.continuous)) {
    PrintProgramLine(
        "--unit names one unit; with --repeat or --continuous, --ask-unit reads "
        "each unit's serial");
    return ExitUsage;
  }
  std::optional<CheckedJob> job;
  if (!options.job.empty()) {
    Result<CheckedJob> checked = CheckJob(options.job, BenchTrustFolder(), options.image);
    if (!checked) {
      ExplainJobRefusal(options.job, checked.Reason());
      return ExitJobRefused;
    }
    job = std::move(checked).Value();
  }
  // The port is looked for after the job is checked, so a refused job is told without a list of
  // ports. The choice goes back into `options`, which is handed on to RunUnits.
  if (options.ports.empty()) {
    const std::optional<std::string> chosen = ChoosePort();
    if (!chosen) return ExitUsage;
    options.ports.push_back(*chosen);
  }
  // A job brings its image along from CheckJob; CheckImage reads options.image for a bare image
  // alone.
  const Result<CheckedImage> image =
      job ? Result<CheckedImage>(job->image) : CheckImage(options.image);
  if (!image) {
    ExplainImageRefusal(options.image, image.Reason());
    return ExitImageRefused;
  }
  std::unique_ptr<WireTraceFile> trace;
  if (!options.trace.empty()) {
    Result<std::unique_ptr<WireTraceFile>> started = WireTraceFile::Start(options.trace);
    if (!started) {
      PrintProgramLine(started.Reason());
      return ExitUsage;
    }
    trace = std::move(started).Value();
  }
  std::unique_ptr<RecordWriter> records;
  if (options.record) {
    Result<std::unique_ptr<RecordWriter>> opened = OpenRecording(options.recordIn, options.spool);
    if (!opened) {
      TellRecordsRefused(options.recordIn, options.spool, opened.Reason());
      return ExitRecords;
    }
    records = std::move(opened).Value();
  }
  // A null pointer tells RunUnits that the run has no job, no records or no trace.
  return RunUnits(options, options.ports.front(), *image, job ? &*job : nullptr, records.get(),
                  trace.get());
}
