#include "apps/kavflash/RecordsCommand.h"

#include <iostream>
#include <string_view>

#include "platform/host/Console.h"
#include "platform/host/Files.h"
#include "platform/host/PortList.h"
#include "services/ports/PortLookup.h"
#include "services/recording/RecordTimes.h"
#include "services/recording/Recording.h"
#include "services/recording/RecordsReport.h"
#include "services/recording/UnitRecorder.h"
#include "services/runs/ExitCodes.h"
#include "services/store/ServerUrl.h"
#include "services/store/UnitOutcome.h"
#include "services/text/ProgramLine.h"

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// The instant an option names, in the rows' form; false, with `problem`, for no time.
bool ReadTime(const char* option, const std::optional<std::string>& given,
              std::optional<RecordInstant>& instant, std::string& problem) {
  if (!given) return true;
  instant = ParseRecordTime(*given);
  if (!instant) {
    problem = std::string(option) + " '" + *given + "' is not a time; give " +
              std::string(RecordTimeForms);
  }
  return instant.has_value();
}

}  // namespace

std::string RecordPlaceProblem(const std::string& where) {
  return records::ForeignSchemeProblem(where);
}

std::string OutcomeChoices() { return UnitOutcomeList(AllUnitOutcomes, " or "); }

std::optional<RecordFilter> RecordFilterOf(const RecordsOptions& options, std::string& problem) {
  std::optional<RecordInstant> since;
  std::optional<RecordInstant> until;
  if (!ReadTime("--since", options.since, since, problem) ||
      !ReadTime("--until", options.until, until, problem)) {
    return std::nullopt;
  }
  if (since && until && *until <= *since) {
    problem = "--until '" + *options.until + "' must come after --since '" + *options.since +
              "': --until is the first instant not shown";
    return std::nullopt;
  }
  if (options.outcome && !UnitOutcomeNamed(*options.outcome)) {
    problem = "--outcome '" + *options.outcome + "' is no outcome; give " + OutcomeChoices();
    return std::nullopt;
  }
  RecordFilter filter = options.filter;
  if (since) filter.since = UtcText(*since);
  if (until) filter.until = UtcText(*until);
  if (options.outcome) filter.outcome = *options.outcome;
  // A link to a port present now, or another name of it, finds the units of its device.
  if (!filter.port.empty()) {
    const std::string device = ResolvePort(filter.port, host::ListSerialPorts).device;
    if (device != filter.port) filter.portDevice = device;
  }
  return filter;
}

bool CsvByteOrderMark(bool platformDefault, std::optional<bool> asked, bool toTerminal) {
  return asked.value_or(platformDefault && !toTerminal);
}

std::string RecordsText(const RecordsOptions& options, const std::vector<UnitRecord>& rows,
                        bool mark) {
  const std::string text = options.summary ? SummaryInForm(options.form, SummarizeByAdapter(rows))
                                           : RecordsInForm(options.form, rows);
  return mark && options.form == RecordsForm::Csv ? std::string(Utf8ByteOrderMark) + text : text;
}

int RunRecords(const RecordsOptions& options) {
  std::string problem;
  // Before the store is opened: a refused option reads nothing.
  const std::optional<RecordFilter> filter = RecordFilterOf(options, problem);
  if (!filter) {
    PrintProgramLine(problem);
    return ExitUsage;
  }
  std::vector<UnitRecord> rows;
  if (!ReadRecords(options.from, *filter, rows)) return ExitRecords;
  std::cout << RecordsText(options, rows,
                           CsvByteOrderMark(host::TextFilesCarryByteOrderMark(),
                                            options.byteOrderMark, host::StdoutIsTerminal()))
            << std::flush;
  return ExitSuccess;
}
