#include "apps/kavflash/FlashCommand.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/kavflash/ImageCommands.h"
#include "apps/kavflash/PortsCommand.h"
#include "apps/kavflash/RecordsRefused.h"
#include "apps/kavflash/StationCommand.h"
#include "apps/kavflash/UnitSession.h"
#include "platform/host/PortList.h"
#include "services/image/CheckedImage.h"
#include "services/ports/PortLookup.h"
#include "services/recording/Recording.h"
#include "services/recording/WireTraceFile.h"
#include "services/runs/Outcome.h"
#include "services/text/ProgramLine.h"

namespace {

// The port to use when none was given, or nothing after saying why there is none.
std::optional<std::string> ChoosePort() {
  const std::vector<host::SerialPortInfo> ports = host::ListSerialPorts();
  if (const std::optional<std::string> only = OnlyUsbPort(ports)) {
    PrintProgramLine("using " + *only + ", the only USB serial port");
    return only;
  }
  PrintProgramLine(
      "no --port, and not exactly one USB serial port to use; the serial ports of this "
      "machine:");
  PrintPorts(ports, false, std::cerr, std::cerr);
  return std::nullopt;
}
}  // namespace

int RunFlash(FlashOptions options) {
  for (const std::string& port : options.ports) {
    if (const std::string problem = PortNameProblem(port); !problem.empty()) {
      PrintProgramLine(problem);
      return ExitUsage;
    }
  }
  if (options.ports.size() > 1) return RunStation(options);
  if (options.repeat && options.continuous) {
    PrintProgramLine("--repeat and --continuous do not go together");
    return ExitUsage;
  }
  if (options.ports.empty()) {
    const std::optional<std::string> chosen = ChoosePort();
    if (!chosen) return ExitUsage;
    options.ports.push_back(*chosen);
  }
  const Result<CheckedImage> image = CheckImage(options.image);
  if (!image) {
    ExplainImageRefusal(options.image, image.Reason());
    return ExitImageRefused;
  }
  std::unique_ptr<WireTraceFile> trace;
  if (!options.trace.empty()) {
    std::string problem;
    trace = WireTraceFile::Start(options.trace, problem);
    if (!trace) {
      PrintProgramLine(problem);
      return ExitUsage;
    }
  }
  std::unique_ptr<RecordWriter> records;
  if (options.record) {
    std::string problem;
    records = OpenRecording(options.recordIn, options.spool, problem);
    if (!records) {
      TellRecordsRefused(options.recordIn, options.spool, problem);
      return ExitRecords;
    }
  }
  return RunUnits(options, options.ports.front(), *image, records.get(), trace.get());
}
