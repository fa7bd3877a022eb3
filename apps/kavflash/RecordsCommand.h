#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/recording/RecordsReport.h"
#include "services/result/Result.h"
#include "services/store/RecordStore.h"

// `kavflash records`: the units a bench has recorded, as a table, CSV or JSON, and a
// summary per adapter (or port) of how often its units failed and how many
// acknowledgements they missed: a line's trouble, kept across days.

struct RecordsOptions {
  // The store: a file or a server's URL; empty, the default file.
  std::string from;
  // --since, --until and --outcome as given; RecordFilterOf reads them.
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> outcome;
  // The port, serial and image filters, as given.
  RecordFilter filter;
  RecordsForm form = RecordsForm::Table;
  bool summary = false;
  // --bom (true) or --no-bom (false); neither, the default that CsvByteOrderMark tells.
  std::optional<bool> byteOrderMark;
};

// Refused when --record or --from cannot name `where`, told before anything is made: a URL
// of a scheme kavflash does not record to.
Result<> CheckRecordPlace(const std::string& where);

// What --help says of --outcome: the outcomes it takes, "success, failed, …".
std::string OutcomeHelp();

// The filter that `options` ask for; refused, with the usage problem for the operator, when
// --since or --until is no time that ParseRecordTime reads, --until is not after --since,
// or --outcome is no outcome's name (as the rows spell it, case and all).
Result<RecordFilter> RecordFilterOf(const RecordsOptions& options);

// Whether CSV begins with UTF-8's byte-order mark, by which Excel reads it as UTF-8 rather
// than in the system's code page (Shift-JIS in Japan): as --bom or --no-bom asks; else
// `platformDefault`, though never onto a terminal, where the mark is only noise.
bool CsvByteOrderMark(bool platformDefault, std::optional<bool> asked, bool toTerminal);

// How a summary is read: the groups of the rows, and their units' yields.
struct SummarySource {
  std::function<Result<std::vector<RecordGroup>>()> groups;
  std::function<Result<std::vector<UnitYield>>()> yields;
};

// What `records` prints as `options` ask, CSV after the mark when `mark`, written as it comes:
// the rows from `rows`, or the summary of what `summary` reads. Refused, perhaps after some
// of the rows, when they cannot be read.
Result<> WriteRecordsText(const RecordsOptions& options, const RowSource& rows,
                          const SummarySource& summary, bool mark, const TextSink& out);

// The same of `rows`, whole.
std::string RecordsText(const RecordsOptions& options, const std::vector<UnitRecord>& rows,
                        bool mark);

int RunRecords(const RecordsOptions& options);
