#include "services/recording/RecordsReport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <variant>

#include "services/recording/RecordTimes.h"
#include "services/runs/LineTrouble.h"
#include "services/store/UnitColumns.h"
#include "services/store/UnitOutcome.h"
#include "services/text/JsonText.h"
#include "services/text/ShownText.h"

namespace {

using Json = nlohmann::ordered_json;
using Cell = std::variant<std::string, std::int64_t, double, bool>;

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
// device's version line may begin with anything.
std::string CsvField(const Cell& cell) {
  const bool isText = std::holds_alternative<std::string>(cell);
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
std::string Csv(const std::vector<Column<Row>>& columns, const std::vector<Row>& rows) {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i)
    out += (i > 0 ? "," : "") + std::string(columns[i].name);
  out += "\r\n";
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      out += (i > 0 ? "," : "") + CsvField(columns[i].value(row));
    }
    out += "\r\n";
  }
  return out;
}

template <typename Row>
std::string JsonArray(const std::vector<Column<Row>>& columns, const std::vector<Row>& rows) {
  Json array = Json::array();
  for (const Row& row : rows) {
    Json object = Json::object();
    for (const Column<Row>& column : columns) {
      std::visit([&](const auto& value) { object[column.name] = value; }, column.value(row));
    }
    array.push_back(std::move(object));
  }
  return JsonText(array) + "\n";
}

// Columns of shown text, each as wide as its widest cell (at most `most`), under a heading.
struct TableColumn {
  const char* heading;
  std::size_t most;
};

std::string Table(const std::vector<TableColumn>& columns,
                  const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const TableColumn& column : columns) widths.push_back(DisplayWidth(column.heading));
  std::vector<std::vector<std::string>> shown;
  for (const std::vector<std::string>& row : rows) {
    shown.emplace_back();
    for (std::size_t i = 0; i < columns.size(); ++i) {
      shown.back().push_back(CutToWidth(ShownText(row[i]), columns[i].most));
      widths[i] = std::max(widths[i], DisplayWidth(shown.back().back()));
    }
  }
  const auto line = [&](const std::vector<std::string>& cells) {
    std::string text;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      text += cells[i];
      if (i + 1 < cells.size()) text += std::string(widths[i] - DisplayWidth(cells[i]) + 2, ' ');
    }
    return text + "\n";
  };
  std::vector<std::string> headings;
  for (const TableColumn& column : columns) headings.emplace_back(column.heading);
  std::string out = line(headings);
  for (const std::vector<std::string>& row : shown) out += line(row);
  return out;
}

// The starts on the machine's local clock, to the second, and the heading that names their
// offset from UTC. When the rows lie on both sides of a change of the clock (summer time),
// every start carries its own offset, so that an hour the clock showed twice is told apart
// (and --since takes the cell as it is).
struct Starts {
  std::string heading;
  std::vector<std::string> cells;
};

Starts LocalStarts(const std::vector<UnitRecord>& rows) {
  struct Local {
    RecordInstant at;
    std::chrono::seconds offset;
  };
  std::vector<std::optional<Local>> locals;
  std::set<std::chrono::seconds> offsets;
  for (const UnitRecord& row : rows) {
    std::optional<Local> local;
    if (const std::optional<RecordInstant> at = ParseRecordTime(row.startedAt)) {
      if (const auto offset = LocalOffset(std::chrono::floor<std::chrono::seconds>(*at))) {
        local = Local{*at, *offset};
        offsets.insert(*offset);
      }
    }
    locals.push_back(local);
  }
  Starts starts{"STARTED", {}};
  if (offsets.size() == 1) starts.heading += " (UTC" + OffsetText(*offsets.begin()) + ")";
  if (offsets.size() > 1) starts.heading += " (LOCAL)";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A time the store holds in no form of its own is shown as it is.
    std::string cell = rows[i].startedAt;
    if (const std::optional<Local>& local = locals[i]) {
      cell = ClockText(local->at, local->offset);
      if (offsets.size() > 1) cell += OffsetText(local->offset);
    }
    starts.cells.push_back(std::move(cell));
  }
  return starts;
}

std::string LastPart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AdapterOf(const UnitRecord& row) {
  return row.usbSerial.empty() ? row.device : "serial=" + row.usbSerial;
}

// The rows as `form` asks, by one of the three writers of their kind.
template <typename Row>
using Writer = std::string (*)(const std::vector<Row>&);
template <typename Row>
std::string InForm(RecordsForm form, const std::vector<Row>& rows, Writer<Row> table,
                   Writer<Row> csv, Writer<Row> json) {
  switch (form) {
    case RecordsForm::Csv:
      return csv(rows);
    case RecordsForm::Json:
      return json(rows);
    case RecordsForm::Table:
      break;
  }
  return table(rows);
}

}  // namespace

std::vector<AdapterSummary> SummarizeByAdapter(const std::vector<UnitRecord>& rows) {
  std::map<std::string, AdapterSummary> byAdapter;
  for (const UnitRecord& row : rows) {
    AdapterSummary& summary = byAdapter[AdapterOf(row)];
    summary.adapter = AdapterOf(row);
    if (const std::optional<UnitOutcome> outcome = UnitOutcomeNamed(row.outcome)) {
      summary.units.Count(*outcome);
    }
    summary.blocks += row.blocks;
    summary.missedAcks += row.missedAcks;
  }
  std::vector<AdapterSummary> summaries;
  for (auto& [adapter, summary] : byAdapter) {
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

std::string RecordsTable(const std::vector<UnitRecord>& rows) {
  const Starts starts = LocalStarts(rows);
  std::vector<std::vector<std::string>> cells;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const UnitRecord& row = rows[i];
    std::string error = row.error;
    if (!row.reason.empty()) error += (error.empty() ? "" : " ") + ("(" + row.reason + ")");
    cells.push_back({starts.cells[i], row.device, row.usbSerial, LastPart(row.imageFile),
                     row.versionBefore, row.versionAfter, row.outcome,
                     Plain(Cell(static_cast<double>(row.durationMs) / 1000)),
                     std::to_string(row.missedAcks), error});
  }
  return Table({{starts.heading.c_str(), 26},
                {"PORT", 24},
                {"ADAPTER", 16},
                {"IMAGE", 24},
                {"BEFORE", 24},
                {"AFTER", 24},
                {"OUTCOME", 11},
                {"SECONDS", 8},
                {"MISSED", 6},
                {"ERROR", 80}},
               cells);
}

std::string RecordsCsv(const std::vector<UnitRecord>& rows) { return Csv(RecordColumns(), rows); }

std::string RecordsJson(const std::vector<UnitRecord>& rows) {
  return JsonArray(RecordColumns(), rows);
}

std::string SummaryTable(const std::vector<AdapterSummary>& summary) {
  std::vector<std::vector<std::string>> cells;
  for (const AdapterSummary& s : summary) {
    cells.push_back({s.adapter, std::to_string(s.units.Units()), std::to_string(s.units.succeeded),
                     std::to_string(s.units.failed), std::to_string(s.units.cancelled),
                     std::to_string(s.units.interrupted), std::to_string(s.blocks),
                     std::to_string(s.missedAcks), Plain(Cell(s.missedAcksPer1000Blocks)),
                     s.lineTrouble ? "check the cable or adapter" : ""});
  }
  return Table({{"ADAPTER OR PORT", 40},
                {"UNITS", 8},
                {"UPDATED", 8},
                {"FAILED", 8},
                {"CANCELLED", 9},
                {"INTERRUPTED", 11},
                {"BLOCKS", 12},
                {"MISSED", 8},
                {"PER 1000", 9},
                {"", 30}},
               cells);
}

std::string SummaryCsv(const std::vector<AdapterSummary>& summary) {
  return Csv(SummaryColumns(), summary);
}

std::string SummaryJson(const std::vector<AdapterSummary>& summary) {
  return JsonArray(SummaryColumns(), summary);
}

std::string RecordsInForm(RecordsForm form, const std::vector<UnitRecord>& rows) {
  return InForm(form, rows, RecordsTable, RecordsCsv, RecordsJson);
}

std::string SummaryInForm(RecordsForm form, const std::vector<AdapterSummary>& summary) {
  return InForm(form, summary, SummaryTable, SummaryCsv, SummaryJson);
}
