#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/result/Result.h"
#include "services/runs/UnitTally.h"
#include "services/store/RecordStore.h"

// The units a bench has recorded, as a table, CSV or JSON, and a summary per adapter (or
// port) of how often its units failed and how many acknowledgements they missed: a line's
// trouble, kept across days.

enum class RecordsForm { Table, Csv, Json };

// One adapter's (or, for a port without one, one port's) units together.
struct AdapterSummary {
  // "serial=FT4AB12" for an adapter with a serial number, else the device.
  std::string adapter;
  UnitTally units;
  std::int64_t blocks = 0;
  std::int64_t missedAcks = 0;
  double missedAcksPer1000Blocks = 0;
  bool lineTrouble = false;
};

// The yield of the units named by their serial, of one bench, adapter (or port) or job: the
// units whose first attempt was there, the fraction of them updated at that attempt, and the
// fraction updated at any.
struct YieldSummary {
  // "bench", "adapter" or "job", and its host name, its name as AdapterSummary has it, or the
  // job's name.
  std::string of;
  std::string name;
  std::int64_t units = 0;
  double firstPassYield = 0;
  double finalYield = 0;
  // Of a job, the SHA-256 of its manifest, which tells two jobs of one name apart.
  std::string jobSha256;
  bool operator==(const YieldSummary&) const = default;
};

// Per bench, then per adapter, then per job that units were run from, each in the order of
// their names.
std::vector<YieldSummary> SummarizeYields(const std::vector<UnitYield>& yields);
// A yield as people read it: "33.3 %".
std::string PercentText(double fraction);

std::vector<AdapterSummary> SummarizeByAdapter(const std::vector<UnitRecord>& rows);
// The same of the rows that `groups` sum, in any order and however they are grouped.
std::vector<AdapterSummary> SummarizeGroups(const std::vector<RecordGroup>& groups);
// One row as a group of `units` (-1: a row taken away).
RecordGroup GroupOf(const UnitRecord& row, std::int64_t units = 1);

// Rows in turn, oldest first: each is handed to `each`; refused when they cannot be read.
using RowSource = std::function<Result<>(const std::function<void(const UnitRecord&)>& each)>;
// Where text goes, a piece at a time.
using TextSink = std::function<void(std::string_view)>;

// The rows in `form`, written as they come: the same bytes as RecordsInForm. The table reads
// them twice, the first time for the widths of its columns. Refused when a read is.
Result<> WriteRecords(RecordsForm form, const RowSource& rows, const TextSink& out);

// The rows in each form, as printed.
std::string RecordsTable(const std::vector<UnitRecord>& rows);
std::string RecordsCsv(const std::vector<UnitRecord>& rows);
std::string RecordsJson(const std::vector<UnitRecord>& rows);
// With yields, the table has a second table of them, the JSON array their objects after the
// adapters' (a job's with its "jobSha256" last), and the CSV their rows after the adapters',
// under one header that has the columns of both (a row leaves the other kind's empty);
// without, each is as the adapters'.
std::string SummaryTable(const std::vector<AdapterSummary>& summary,
                         const std::vector<YieldSummary>& yields = {});
std::string SummaryCsv(const std::vector<AdapterSummary>& summary,
                       const std::vector<YieldSummary>& yields = {});
std::string SummaryJson(const std::vector<AdapterSummary>& summary,
                        const std::vector<YieldSummary>& yields = {});

// The rows, or the summary, in `form`.
std::string RecordsInForm(RecordsForm form, const std::vector<UnitRecord>& rows);
std::string SummaryInForm(RecordsForm form, const std::vector<AdapterSummary>& summary,
                          const std::vector<YieldSummary>& yields = {});
