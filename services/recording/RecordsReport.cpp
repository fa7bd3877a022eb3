#include "services/recording/RecordsReport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <tuple>
#include <variant>

#include "services/recording/RecordTimes.h"
#include "services/runs/LineTrouble.h"
#include "services/store/UnitColumns.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"
#include "services/text/JsonText.h"
#include "services/text/ShownText.h"

namespace {

using Json = nlohmann::ordered_json;
using Cell = std::variant<std::string, std::int64_t, double, bool>;

template <typename Row>
using Source = std::function<Result<>(const std::function<void(const Row&)>&)>;

template <typename Row>
struct Column {
  const char* name;
  std::function<Cell(const Row&)> value;
};

// Every field of a record, in the order of the record: CSV and JSON give them all.
const std::vector<Column<UnitRecord>>& RecordColumns() {
  static const std::vector<Column<UnitRecord>> columns = [] {
    std::vector<Column<UnitRecord>> all;
    for (const records::Column& column : records::Columns()) {
      all.push_back({column.reportName, [column](const UnitRecord& r) {
                       return column.text ? Cell(r.*column.text) : Cell(r.*column.number);
                     }});
    }
    return all;
  }();
  return columns;
}

const std::vector<Column<AdapterSummary>>& SummaryColumns() {
  static const std::vector<Column<AdapterSummary>> columns = {
      {"adapter", [](const AdapterSummary& s) { return Cell(s.adapter); }},
      {"units", [](const AdapterSummary& s) { return Cell(std::int64_t{s.units.Units()}); }},
      {"succeeded", [](const AdapterSummary& s) { return Cell(std::int64_t{s.units.succeeded}); }},
      {"failed", [](const AdapterSummary& s) { return Cell(std::int64_t{s.units.failed}); }},
      {"cancelled", [](const AdapterSummary& s) { return Cell(std::int64_t{s.units.cancelled}); }},
      {"interrupted",
       [](const AdapterSummary& s) { return Cell(std::int64_t{s.units.interrupted}); }},
      {"blocks", [](const AdapterSummary& s) { return Cell(s.blocks); }},
      {"missedAcks", [](const AdapterSummary& s) { return Cell(s.missedAcks); }},
      {"retriesPer1000Blocks",
       [](const AdapterSummary& s) { return Cell(s.missedAcksPer1000Blocks); }},
      {"flagged", [](const AdapterSummary& s) { return Cell(s.lineTrouble); }},
  };
  return columns;
}

const std::vector<Column<YieldSummary>>& YieldColumns() {
  static const std::vector<Column<YieldSummary>> columns = {
      {"yieldOf", [](const YieldSummary& s) { return Cell(s.of); }},
      {"name", [](const YieldSummary& s) { return Cell(s.name); }},
      {"units", [](const YieldSummary& s) { return Cell(s.units); }},
      {"firstPassYield", [](const YieldSummary& s) { return Cell(s.firstPassYield); }},
      {"finalYield", [](const YieldSummary& s) { return Cell(s.finalYield); }},
  };
  return columns;
}

// A job's yield tells which job: its name alone may be another job's too.
const std::vector<Column<YieldSummary>>& JobYieldColumns() {
  static const std::vector<Column<YieldSummary>> columns = [] {
    std::vector<Column<YieldSummary>> all = YieldColumns();
    all.push_back({"jobSha256", [](const YieldSummary& s) { return Cell(s.jobSha256); }});
    return all;
  }();
  return columns;
}

// The summary's rows in CSV: both kinds under one header, the adapters' columns and then the
// yields' that they have not, with the names the JSON gives them; a row leaves the other
// kind's columns empty.
using SummaryRow = std::variant<AdapterSummary, YieldSummary>;

template <typename Row>
const Column<Row>* Named(const std::vector<Column<Row>>& columns, std::string_view name) {
  for (const Column<Row>& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// The value of `column` of the kind of `row`, empty when that kind has no such column.
Cell CellOf(const SummaryRow& row, const Column<AdapterSummary>* adapters,
            const Column<YieldSummary>* yields) {
  if (const auto* adapter = std::get_if<AdapterSummary>(&row)) {
    return adapters ? adapters->value(*adapter) : Cell(std::string());
  }
  return yields ? yields->value(std::get<YieldSummary>(row)) : Cell(std::string());
}

const std::vector<Column<SummaryRow>>& SummaryCsvColumns() {
  static const std::vector<Column<SummaryRow>> columns = [] {
    std::vector<Column<SummaryRow>> all;
    for (const Column<AdapterSummary>& column : SummaryColumns()) {
      const Column<YieldSummary>* yields = Named(JobYieldColumns(), column.name);
      all.push_back({column.name, [&column, yields](const SummaryRow& row) {
                       return CellOf(row, &column, yields);
                     }});
    }
    for (const Column<YieldSummary>& column : JobYieldColumns()) {
      if (Named(SummaryColumns(), column.name)) continue;
      all.push_back({column.name,
                     [&column](const SummaryRow& row) { return CellOf(row, nullptr, &column); }});
    }
    return all;
  }();
  return columns;
}

std::string Plain(const Cell& cell) {
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return value;
        } else if constexpr (std::is_same_v<T, bool>) {
          return value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          char text[32];
          std::snprintf(text, sizeof text, "%.1f", value);
          return text;
        } else {
          return std::to_string(value);
        }
      },
      cell);
}

// A CSV field: quoted when it holds a separator or a quote. Text that a spreadsheet would
// run as a formula (it begins with = + - @) is kept as text by a leading apostrophe: a
// device's version line may begin with anything. A fraction is written whole, as the JSON
// has it: a yield of 2 units in 3 is not 0.7.
std::string CsvField(const Cell& cell) {
  const bool isText = std::holds_alternative<std::string>(cell);
  if (const double* number = std::get_if<double>(&cell)) return JsonText(Json(*number));
  // Control characters are written out as in every other output, so that a CSV shown on
  // a terminal is as safe as the table.
  std::string text = isText ? ShownText(Plain(cell)) : Plain(cell);
  if (isText && !text.empty() &&
      std::string_view("=+-@").find(text.front()) != std::string_view::npos) {
    text.insert(0, "'");
  }
  if (text.find_first_of(",\"") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

template <typename Row>
std::string CsvHeader(const std::vector<Column<Row>>& columns) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i)
    out += (i > 0 ? "," : "") + std::string(columns[i].name);
  return out + "\r\n";
}

template <typename Row>
std::string CsvLine(const std::vector<Column<Row>>& columns, const Row& row) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    out += (i > 0 ? "," : "") + CsvField(columns[i].value(row));
  }
  return out + "\r\n";
}

template <typename Row>
std::string JsonObject(const std::vector<Column<Row>>& columns, const Row& row) {
  Json object = Json::object();
  for (const Column<Row>& column : columns) {
    std::visit([&](const auto& value) { object[column.name] = value; }, column.value(row));
  }
  return JsonText(object);
}

// Rows in CSV or in a JSON array, a line or an object as each comes.
template <typename Row>
Result<> WriteCsv(const std::vector<Column<Row>>& columns, const Source<Row>& rows,
                  const TextSink& out) {
  out(CsvHeader(columns));
  return rows([&](const Row& row) { out(CsvLine(columns, row)); });
}

template <typename Row>
Result<> WriteJson(const std::vector<Column<Row>>& columns, const Source<Row>& rows,
                   const TextSink& out) {
  bool first = true;
  out("[");
  Result<> read = rows([&](const Row& row) {
    out((first ? "" : ",") + JsonObject(columns, row));
    first = false;
  });
  if (read) out("]\n");
  return read;
}

// Columns of shown text, each as wide as its widest cell (at most `most`), under a heading.
struct TableColumn {
  std::string heading;
  std::size_t most;
};

class Table {
 public:
  explicit Table(std::vector<TableColumn> columns)
      : columns_(std::move(columns)), widths_(columns_.size(), 0) {}

  // The cells as the table shows them.
  std::string ShownCell(std::size_t column, const std::string& cell) const {
    return CutToWidth(ShownText(cell), columns_[column].most);
  }
  std::vector<std::string> Shown(const std::vector<std::string>& cells) const {
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < columns_.size(); ++i) shown.push_back(ShownCell(i, cells[i]));
    return shown;
  }
  // Makes room for shown cells.
  void Widen(const std::vector<std::string>& shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
      widths_[i] = std::max(widths_[i], DisplayWidth(shown[i]));
    }
  }
  void Widen(std::size_t column, std::size_t width) {
    widths_[column] = std::max(widths_[column], width);
  }
  std::vector<std::string> Headings(const std::string& first) const {
    std::vector<std::string> headings;
    for (const TableColumn& column : columns_) headings.emplace_back(column.heading);
    if (!first.empty()) headings.front() = first;
    return headings;
  }
  std::string Line(const std::vector<std::string>& shown) const {
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      text += shown[i];
      if (i + 1 < shown.size()) {
        text += std::string(widths_[i] - DisplayWidth(shown[i]) + 2, ' ');
      }
    }
    return text + "\n";
  }

 private:
  std::vector<TableColumn> columns_;
  std::vector<std::size_t> widths_;
};

// The starts on the machine's local clock, to the second, and the heading that names their
// offset from UTC. When the rows lie on both sides of a change of the clock (summer time),
// every start carries its own offset, so that an hour the clock showed twice is told apart
// (and --since takes the cell as it is).
struct LocalStart {
  RecordInstant at;
  std::chrono::seconds offset;
};

std::optional<LocalStart> LocalStartOf(const UnitRecord& row) {
  if (const std::optional<RecordInstant> at = ParseRecordTime(row.startedAt)) {
    if (const auto offset = LocalOffset(std::chrono::floor<std::chrono::seconds>(*at))) {
      return LocalStart{*at, *offset};
    }
  }
  return std::nullopt;
}

// CSV gives every field, and after them the start on the machine's clock, as a spreadsheet
// takes a time: the day a unit falls on is the day of the bench, not of UTC. Last, so that a
// script finds every other column where it was.
const std::vector<Column<UnitRecord>>& CsvRecordColumns() {
  static const std::vector<Column<UnitRecord>> columns = [] {
    std::vector<Column<UnitRecord>> all = RecordColumns();
    all.push_back({"startedAtLocal", [](const UnitRecord& row) {
                     const std::optional<LocalStart> local = LocalStartOf(row);
                     return Cell(local ? ClockText(local->at, local->offset) : std::string());
                   }});
    return all;
  }();
  return columns;
}

std::string StartsHeading(const std::set<std::chrono::seconds>& offsets) {
  if (offsets.size() == 1) return Localized("STARTED (UTC{1})", {OffsetText(*offsets.begin())});
  return offsets.empty() ? Localized("STARTED") : Localized("STARTED (LOCAL)");
}

std::string StartCell(const UnitRecord& row, const std::optional<LocalStart>& local,
                      bool withOffset) {
  // A time the store holds in no form of its own is shown as it is.
  if (!local) return row.startedAt;
  return ClockText(local->at, local->offset) + (withOffset ? OffsetText(local->offset) : "");
}

std::string LastPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AdapterOf(const std::string& usbSerial, const std::string& device) {
  return usbSerial.empty() ? device : "serial=" + usbSerial;
}

// The cells of a row of the records table after its start.
std::vector<std::string> RecordCells(const UnitRecord& row, std::string start) {
  std::string error = row.error;
  if (!row.reason.empty()) {
    error += (error.empty() ? "" : " ") + ("(" + Translated(row.reason) + ")");
  }
  return {std::move(start),
          row.device,
          row.usbSerial,
          LastPart(row.imageFile),
          row.versionBefore,
          row.versionAfter,
          Translated(row.outcome),
          Plain(Cell(static_cast<double>(row.durationMs) / 1000)),
          std::to_string(row.missedAcks),
          error};
}

// The table reads the rows twice: the first time for the widths of its columns and the
// offsets of its starts.
Result<> WriteTable(const RowSource& rows, const TextSink& out) {
  Table table({{Localized("STARTED"), 26},
               {Localized("PORT"), 24},
               {Localized("ADAPTER"), 16},
               {Localized("IMAGE"), 24},
               {Localized("BEFORE"), 24},
               {Localized("AFTER"), 24},
               {Localized("OUTCOME"), 11},
               {Localized("SECONDS"), 8},
               {Localized("MISSED"), 6},
               {Localized("ERROR"), 80}});
  std::set<std::chrono::seconds> offsets;
  std::size_t withOffsets = 0;
  const Result<> measured = rows([&](const UnitRecord& row) {
    const std::optional<LocalStart> local = LocalStartOf(row);
    if (local) offsets.insert(local->offset);
    table.Widen(table.Shown(RecordCells(row, StartCell(row, local, false))));
    withOffsets =
        std::max(withOffsets, DisplayWidth(table.ShownCell(0, StartCell(row, local, true))));
  });
  if (!measured) return measured;
  const bool eachOffset = offsets.size() > 1;
  if (eachOffset) table.Widen(0, withOffsets);
  const std::vector<std::string> headings = table.Headings(StartsHeading(offsets));
  table.Widen(headings);
  out(table.Line(headings));
  return rows([&](const UnitRecord& row) {
    out(table.Line(table.Shown(RecordCells(row, StartCell(row, LocalStartOf(row), eachOffset)))));
  });
}

std::string Collected(const std::function<void(const TextSink&)>& write) {
  std::string text;
  write([&](std::string_view piece) { text += piece; });
  return text;
}

template <typename Row>
Source<Row> SourceOf(const std::vector<Row>& rows) {
  return [&rows](const std::function<void(const Row&)>& each) -> Result<> {
    for (const Row& row : rows) each(row);
    return {};
  };
}

// How the yields' table names what a yield is of; a job by the start of its SHA-256 as well
// when another job has its name.
std::vector<std::string> YieldNames(const std::vector<YieldSummary>& yields) {
  std::map<std::string, int> jobsNamed;
  for (const YieldSummary& s : yields) {
    if (s.of == "job") ++jobsNamed[s.name];
  }
  std::vector<std::string> names;
  for (const YieldSummary& s : yields) {
    if (s.of == "bench") {
      names.push_back(Localized("bench {1}", {s.name}));
    } else if (s.of == "job") {
      const std::string job = jobsNamed[s.name] > 1 && !s.jobSha256.empty()
                                  ? s.name + " (" + s.jobSha256.substr(0, 12) + ")"
                                  : s.name;
      names.push_back(Localized("job {1}", {job}));
    } else {
      names.push_back(s.name);
    }
  }
  return names;
}

// The units named by their serial, per bench, per adapter and per job.
std::string YieldTable(const std::vector<YieldSummary>& yields) {
  const std::vector<std::string> names = YieldNames(yields);
  Table table({{Localized("BENCH, ADAPTER OR JOB"), 48},
               {Localized("UNITS"), 8},
               {Localized("FIRST PASS"), 10},
               {Localized("FINAL"), 8}});
  std::vector<std::vector<std::string>> shown;
  for (std::size_t i = 0; i < yields.size(); ++i) {
    const YieldSummary& s = yields[i];
    shown.push_back(table.Shown({names[i], std::to_string(s.units), PercentText(s.firstPassYield),
                                 PercentText(s.finalYield)}));
    table.Widen(shown.back());
  }
  const std::vector<std::string> headings = table.Headings("");
  table.Widen(headings);
  std::string out = table.Line(headings);
  for (const std::vector<std::string>& line : shown) out += table.Line(line);
  return out;
}

}  // namespace

std::string PercentText(double fraction) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", fraction * 100);
  return text;
}

RecordGroup GroupOf(const UnitRecord& row, std::int64_t units) {
  return {row.usbSerial, row.device,         row.outcome,
          units,         row.blocks * units, row.missedAcks * units};
}

std::vector<AdapterSummary> SummarizeGroups(const std::vector<RecordGroup>& groups) {
  struct Sums {
    AdapterSummary summary;
    std::int64_t rows = 0;
  };
  std::map<std::string, Sums> byAdapter;
  for (const RecordGroup& group : groups) {
    const std::string adapter = AdapterOf(group.usbSerial, group.device);
    Sums& sums = byAdapter[adapter];
    sums.summary.adapter = adapter;
    sums.rows += group.units;
    if (const std::optional<UnitOutcome> outcome = UnitOutcomeNamed(group.outcome)) {
      sums.summary.units.Count(*outcome, static_cast<int>(group.units));
    }
    sums.summary.blocks += group.blocks;
    sums.summary.missedAcks += group.missedAcks;
  }
  std::vector<AdapterSummary> summaries;
  for (auto& [adapter, sums] : byAdapter) {
    // Groups that took away every row of an adapter leave none of it.
    if (sums.rows <= 0) continue;
    AdapterSummary& summary = sums.summary;
    summary.missedAcksPer1000Blocks = MissedAcksPer1000Blocks(
        static_cast<std::uint64_t>(summary.missedAcks), static_cast<std::uint64_t>(summary.blocks));
    summaries.push_back(summary);
  }
  for (AdapterSummary& summary : summaries) {
    std::vector<double> others;
    for (const AdapterSummary& other : summaries) {
      if (&other != &summary && other.blocks > 0) others.push_back(other.missedAcksPer1000Blocks);
    }
    summary.lineTrouble = IsLineTrouble(summary.missedAcksPer1000Blocks, std::move(others));
  }
  return summaries;
}

std::vector<AdapterSummary> SummarizeByAdapter(const std::vector<UnitRecord>& rows) {
  std::vector<RecordGroup> groups;
  for (const UnitRecord& row : rows) groups.push_back(GroupOf(row));
  return SummarizeGroups(groups);
}

Result<> WriteRecords(RecordsForm form, const RowSource& rows, const TextSink& out) {
  switch (form) {
    case RecordsForm::Csv:
      return WriteCsv(CsvRecordColumns(), rows, out);
    case RecordsForm::Json:
      return WriteJson(RecordColumns(), rows, out);
    case RecordsForm::Table:
      break;
  }
  return WriteTable(rows, out);
}

std::string RecordsTable(const std::vector<UnitRecord>& rows) {
  return RecordsInForm(RecordsForm::Table, rows);
}

std::string RecordsCsv(const std::vector<UnitRecord>& rows) {
  return RecordsInForm(RecordsForm::Csv, rows);
}

std::string RecordsJson(const std::vector<UnitRecord>& rows) {
  return RecordsInForm(RecordsForm::Json, rows);
}

std::vector<YieldSummary> SummarizeYields(const std::vector<UnitYield>& yields) {
  struct Sums {
    std::int64_t units = 0;
    std::int64_t firstPass = 0;
    std::int64_t updated = 0;
  };
  // What a yield is of: bench, adapter or job, then its name and (of a job) its digest.
  using Key = std::tuple<int, std::string, std::string>;
  std::map<Key, Sums> sums;
  for (const UnitYield& yield : yields) {
    std::vector<Key> keys = {{0, yield.host, ""},
                             {1, AdapterOf(yield.usbSerial, yield.device), ""}};
    // A unit of a bare image was run from no job.
    if (!yield.jobName.empty() || !yield.jobSha256.empty()) {
      keys.emplace_back(2, yield.jobName, yield.jobSha256);
    }
    for (const Key& key : keys) {
      Sums& sum = sums[key];
      sum.units += yield.units;
      sum.firstPass += yield.firstPass;
      sum.updated += yield.updated;
    }
  }
  std::vector<YieldSummary> summaries;
  for (const auto& [key, sum] : sums) {
    if (sum.units <= 0) continue;
    const auto& [of, name, jobSha256] = key;
    const double units = static_cast<double>(sum.units);
    summaries.push_back({of == 0   ? "bench"
                         : of == 1 ? "adapter"
                                   : "job",
                         name, sum.units, static_cast<double>(sum.firstPass) / units,
                         static_cast<double>(sum.updated) / units, jobSha256});
  }
  return summaries;
}

std::string SummaryTable(const std::vector<AdapterSummary>& summary,
                         const std::vector<YieldSummary>& yields) {
  Table table({{Localized("ADAPTER OR PORT"), 40},
               {Localized("UNITS"), 8},
               {Localized("UPDATED"), 8},
               {Localized("FAILED"), 8},
               {Localized("CANCELLED"), 9},
               {Localized("INTERRUPTED"), 11},
               {Localized("BLOCKS"), 12},
               {Localized("MISSED"), 8},
               {Localized("PER 1000"), 9},
               {"", 30}});
  std::vector<std::vector<std::string>> shown;
  for (const AdapterSummary& s : summary) {
    shown.push_back(
        table.Shown({s.adapter, std::to_string(s.units.Units()), std::to_string(s.units.succeeded),
                     std::to_string(s.units.failed), std::to_string(s.units.cancelled),
                     std::to_string(s.units.interrupted), std::to_string(s.blocks),
                     std::to_string(s.missedAcks), Plain(Cell(s.missedAcksPer1000Blocks)),
                     s.lineTrouble ? Localized("check the cable or adapter") : ""}));
    table.Widen(shown.back());
  }
  const std::vector<std::string> headings = table.Headings("");
  table.Widen(headings);
  std::string out = table.Line(headings);
  for (const std::vector<std::string>& line : shown) out += table.Line(line);
  return yields.empty() ? out : out + "\n" + YieldTable(yields);
}

std::string SummaryCsv(const std::vector<AdapterSummary>& summary,
                       const std::vector<YieldSummary>& yields) {
  return Collected([&](const TextSink& out) {
    if (yields.empty()) {
      static_cast<void>(WriteCsv(SummaryColumns(), SourceOf(summary), out));
      return;
    }
    std::vector<SummaryRow> rows(summary.begin(), summary.end());
    rows.insert(rows.end(), yields.begin(), yields.end());
    static_cast<void>(WriteCsv(SummaryCsvColumns(), SourceOf(rows), out));
  });
}

std::string SummaryJson(const std::vector<AdapterSummary>& summary,
                        const std::vector<YieldSummary>& yields) {
  std::string out = "[";
  for (const AdapterSummary& s : summary) {
    out += (out.size() > 1 ? "," : "") + JsonObject(SummaryColumns(), s);
  }
  for (const YieldSummary& s : yields) {
    out += (out.size() > 1 ? "," : "") +
           JsonObject(s.of == "job" ? JobYieldColumns() : YieldColumns(), s);
  }
  return out + "]\n";
}

std::string RecordsInForm(RecordsForm form, const std::vector<UnitRecord>& rows) {
  return Collected([&](const TextSink& out) {
    // Rows at hand are always read.
    static_cast<void>(WriteRecords(form, SourceOf(rows), out));
  });
}

std::string SummaryInForm(RecordsForm form, const std::vector<AdapterSummary>& summary,
                          const std::vector<YieldSummary>& yields) {
  switch (form) {
    case RecordsForm::Csv:
      return SummaryCsv(summary, yields);
    case RecordsForm::Json:
      return SummaryJson(summary, yields);
    case RecordsForm::Table:
      break;
  }
  return SummaryTable(summary, yields);
}
