#include "cli/RecordsCommand.h"

#include <iostream>

#include "host/PortList.h"
#include "ports/PortLookup.h"
#include "recording/Recording.h"
#include "recording/RecordsReport.h"
#include "records/UnitOutcome.h"
#include "runs/Outcome.h"
#include "text/ProgramLine.h"

std::string OutcomeChoices() { return UnitOutcomeList(AllUnitOutcomes, " or "); }

int RunRecords(const RecordsOptions& options) {
  const std::unique_ptr<RecordStore> store = OpenRecordsOrExplain(options.from, RecordUse::Read);
  if (!store) return ExitRecords;
  RecordFilter filter = options.filter;
  // A link to a port present now, or another name of it, finds the units of its device.
  if (!filter.port.empty()) {
    const std::string device = ResolvePort(filter.port, host::ListSerialPorts).device;
    if (device != filter.port) filter.portDevice = device;
  }
  std::vector<UnitRecord> rows;
  std::string problem;
  if (!store->List(filter, rows, problem)) {
    PrintProgramLine(problem);
    return ExitRecords;
  }
  std::cout << (options.summary ? SummaryInForm(options.form, SummarizeByAdapter(rows))
                                : RecordsInForm(options.form, rows));
  std::cout << std::flush;
  return ExitSuccess;
}
