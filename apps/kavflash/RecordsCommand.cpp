/*
 * Reads the filter options, opens the store with that filter, and writes either the rows or a
 * summary as a table, CSV or JSON. RunRecords settles the options first and then hands
 * WriteRecordsText functions that read the store and a sink that prints, so the writer knows
 * neither the store nor stdout. RecordsText runs the same writer over rows held in memory and
 * collects the pieces in a string. The stored records must outlive the call to the writer, since
 * its sources refer to them.
 */
#include "apps/kavflash/RecordsCommand.h"

#include <iostream>
#include <string_view>

#include "apps/kavflash/ProgramLines.h"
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
#include "services/text/Catalog.h"

namespace {

constexpr std::string_view Utf8ByteOrderMark = "\xEF\xBB\xBF";

// What --outcome takes, in a refusal: "success, failed, … or \"in progress\"".
std::string OutcomeChoices() { return UnitOutcomeList(AllUnitOutcomes, " or "); }

// The instant an option names, in the rows' form; nothing when the option is not given,
// refused for no time.
Result<std::optional<RecordInstant>> ReadTime(const char* option,
                                              const std::optional<std::string>& given) {
  // An option that was not given is a success that holds nothing, which callers can tell from a
  // refusal: the outer Result says whether the option was readable, the inner optional whether
  // there was one.
  if (!given) return std::optional<RecordInstant>();
  const std::optional<RecordInstant> instant = ParseRecordTime(*given);
  if (!instant) {
    return Refused(Message("{1} '{2}' is not a time; give {3}", {option, *given, RecordTimeForms}));
  }
  return instant;
}

}  // namespace

Result<> CheckRecordPlace(const std::string& where) { return records::CheckScheme(where); }

std::string OutcomeHelp() {
  return Localized("units with this outcome: one of {1}", {UnitOutcomeList(AllUnitOutcomes, ", ")});
}

Result<RecordFilter> RecordFilterOf(const RecordsOptions& options) {
  const Result<std::optional<RecordInstant>> readSince = ReadTime("--since", options.since);
  if (!readSince) return readSince.WhyNot();
  const Result<std::optional<RecordInstant>> readUntil = ReadTime("--until", options.until);
  if (!readUntil) return readUntil.WhyNot();
  const std::optional<RecordInstant>& since = *readSince;
  const std::optional<RecordInstant>& until = *readUntil;
  // Equal times are refused too: the range takes in its start but not its end, so from 08:00 until
  // 08:00 it could hold no row.
  if (since && until && *until <= *since) {
    return Refused(Message(
        "--until '{1}' must come after --since '{2}': --until is the first instant not shown",
        {*options.until, *options.since}));
  }
  if (options.outcome && !UnitOutcomeNamed(*options.outcome)) {
    return Refused(
        Message("--outcome '{1}' is no outcome; give {2}", {*options.outcome, OutcomeChoices()}));
  }
  // Starts from the filters that need no reading and adds the checked ones; a time is stored as
  // UTC text, the form that the filter compares with.
  RecordFilter filter = options.filter;
  if (since) filter.since = UtcText(*since);
  if (until) filter.until = UtcText(*until);
  if (options.outcome) filter.outcome = *options.outcome;
  // A link to a port present now, or another name of it, finds the units of its device.
  if (!filter.port.empty()) {
    const Result<ResolvedPort> resolved = ResolvePort(filter.port, host::ListSerialPorts);
    // The name as given stays in `port`, and the device is added only when it differs: a link that
    // leads to /dev/ttyUSB0 sets portDevice to that, while /dev/ttyUSB0 itself adds nothing. A
    // name that does not resolve is no error, so records of an absent port can still be asked for.
    if (resolved && resolved->device != filter.port) filter.portDevice = resolved->device;
  }
  return filter;
}

bool CsvByteOrderMark(bool platformDefault, std::optional<bool> asked, bool toTerminal) {
  // An explicit answer wins even on a terminal; the terminal only turns off the platform's
  // default.
  return asked.value_or(platformDefault && !toTerminal);
}

Result<> WriteRecordsText(const RecordsOptions& options, const RowSource& rows,
                          const SummarySource& summary, bool mark, const TextSink& out) {
  const bool marked = mark && options.form == RecordsForm::Csv;
  if (!options.summary) {
    // The mark has to be the first bytes out, so it goes ahead of the rows and is already written
    // if reading them then fails.
    if (marked) out(Utf8ByteOrderMark);
    return WriteRecords(options.form, rows, out);
  }
  // Groups and yields are both read before anything is written, so a summary that is refused
  // leaves the output empty, unlike a list of rows that breaks off.
  const Result<std::vector<RecordGroup>> summed = summary.groups();
  if (!summed) return summed.WhyNot();
  const Result<std::vector<UnitYield>> yields = summary.yields();
  if (!yields) return yields.WhyNot();
  if (marked) out(Utf8ByteOrderMark);
  out(SummaryInForm(options.form, SummarizeGroups(*summed), SummarizeYields(*yields)));
  return {};
}

std::string RecordsText(const RecordsOptions& options, const std::vector<UnitRecord>& rows,
                        bool mark) {
  std::string text;
  // The result is dropped: the row source here does not refuse, and a summary that cannot be
  // reckoned leaves the text empty.
  static_cast<void>(WriteRecordsText(
      options,
      [&](const std::function<void(const UnitRecord&)>& each) -> Result<> {
        for (const UnitRecord& row : rows) each(row);
        return {};
      },
      {[&]() -> Result<std::vector<RecordGroup>> {
         // Each row becomes a group of its own; putting them together is left to SummarizeGroups.
         std::vector<RecordGroup> groups;
         for (const UnitRecord& row : rows) groups.push_back(GroupOf(row));
         return groups;
       },
       // Reckoned as a store does: by one that holds the rows.
       [&]() -> Result<std::vector<UnitYield>> {
         const Result<std::unique_ptr<RecordStore>> memory = StoreInMemory(rows);
         if (!memory) return memory.WhyNot();
         return (*memory)->SummarizeUnits({});
       }},
      mark, [&](std::string_view piece) { text += piece; }));
  return text;
}

int RunRecords(const RecordsOptions& options) {
  // Before the store is opened: a refused option reads nothing.
  const Result<RecordFilter> filter = RecordFilterOf(options);
  if (!filter) {
    PrintProgramLine(filter.Reason());
    return ExitUsage;
  }
  const Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(options.from, *filter);
  if (!records) {
    PrintProgramLine(records.Reason());
    return ExitRecords;
  }
  StoredRecords& stored = **records;
  for (const std::string& notice : stored.Notices()) PrintProgramLine(notice);
  const Result<> written = WriteRecordsText(
      options,
      [&](const std::function<void(const UnitRecord&)>& each) { return stored.Each(each); },
      {[&] { return stored.Groups(); }, [&] { return stored.Yields(); }},
      CsvByteOrderMark(host::TextFilesCarryByteOrderMark(), options.byteOrderMark,
                       host::StdoutIsTerminal()),
      [](std::string_view piece) { std::cout << piece; });
  // Flushed before the outcome is looked at, so rows already written come out ahead of the reason
  // on stderr.
  std::cout << std::flush;
  if (!written) {
    PrintProgramLine(written.Reason());
    return ExitRecords;
  }
  return ExitSuccess;
}
