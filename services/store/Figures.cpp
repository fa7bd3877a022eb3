#include "services/store/Figures.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <optional>

namespace records {

namespace {

// Held by every writer while it changes the figures on a server, so that two writers never
// wait for each other's rows of them.
constexpr std::int64_t FiguresLockKey = 0x4b4156'4649'47;  // "KAVFIG"

// Whether a start is in the stored form, "2026-12-17T08:00:00.000Z": only those are counted by
// day, whose text then sorts within its day's as the instants do.
std::string InStoredForm(Placeholder engine, const std::string& started) {
  if (engine == Placeholder::Question) {
    return started +
           " GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
           ".[0-9][0-9][0-9]Z'";
  }
  return started + " ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z$'";
}

// The day of a start in the stored form; '' for any other, which no range of days holds.
std::string DaySql(Placeholder engine, const std::string& started) {
  return "CASE WHEN " + InStoredForm(engine, started) + " THEN substr(" + started +
         ", 1, 10) ELSE '' END";
}

std::string CauseSql(const std::string& row, const std::string& column) {
  return "CASE WHEN " + row + "outcome = 'failed' THEN " + row + column + " ELSE '' END";
}

// A figure's table: its keys, what it counts, and the keys as its unique index has them (on a
// server, long texts by their digest: an index entry holds only so much).
struct Figure {
  std::string table;
  std::vector<std::string> keys;
  std::vector<std::string> counts;
  // The keys of row `row` ("NEW.", "OLD."), and the counts it adds.
  std::function<std::vector<std::string>(Placeholder, const std::string& row)> keysOf;
  std::function<std::vector<std::string>(const std::string& row)> countsOf;
  std::vector<bool> longText;
};

const Figure& DayTallies() {
  static const Figure figure{
      "kav_day_tallies",
      {"day", "host", "usb_serial", "device", "image_file", "outcome", "error", "reason"},
      {"units", "blocks", "missed_acks"},
      [](Placeholder engine, const std::string& row) {
        return std::vector<std::string>{DaySql(engine, row + "started_at"),
                                        row + "host",
                                        row + "usb_serial",
                                        row + "device",
                                        row + "image_file",
                                        row + "outcome",
                                        CauseSql(row, "error"),
                                        CauseSql(row, "reason")};
      },
      [](const std::string& row) {
        return std::vector<std::string>{"1", row + "blocks", row + "missed_acks"};
      },
      {false, true, true, true, true, false, true, true}};
  return figure;
}

const Figure& QuarterTallies() {
  static const Figure figure{"kav_quarter_tallies",
                             {"quarter", "outcome"},
                             {"units"},
                             [](Placeholder engine, const std::string& row) {
                               return std::vector<std::string>{
                                   "CASE WHEN " + InStoredForm(engine, row + "started_at") +
                                       " THEN " + QuarterSql(row + "started_at") + " ELSE '' END",
                                   row + "outcome"};
                             },
                             [](const std::string&) { return std::vector<std::string>{"1"}; },
                             {false, false}};
  return figure;
}

// A unit's days: the first attempt of each day it was tried on, the day it was tried before
// ('' for none) and the day of its first success from there on ('' for none).
const Figure& DayYields() {
  static const Figure figure{
      "kav_day_yields",
      {"day", "prev_day", "success_day", "host", "usb_serial", "device", "job_name", "job_sha256"},
      {"units", "first_pass"},
      [](Placeholder, const std::string& row) {
        std::vector<std::string> keys;
        for (const char* key : {"day", "prev_day", "success_day", "host", "usb_serial", "device",
                                "job_name", "job_sha256"}) {
          keys.push_back(row + key);
        }
        return keys;
      },
      [](const std::string& row) {
        return std::vector<std::string>{"1", row + "first_pass"};
      },
      {false, false, false, true, true, true, true, true}};
  return figure;
}

std::string Joined(const std::vector<std::string>& parts, const std::string& between = ", ") {
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : between) + part;
  return joined;
}

std::string Bytes(Placeholder engine) {
  return engine == Placeholder::Question ? "" : " COLLATE \"C\"";
}

// The keys as the unique index has them.
std::vector<std::string> IndexKeys(const Figure& figure, Placeholder engine) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < figure.keys.size(); ++i) {
    const bool digest = engine == Placeholder::Dollar && figure.longText[i];
    keys.push_back(digest ? "md5(" + figure.keys[i] + ")" : figure.keys[i]);
  }
  return keys;
}

std::string CreateSql(const Figure& figure) {
  std::vector<std::string> columns;
  for (const std::string& key : figure.keys) columns.push_back(key + " TEXT NOT NULL");
  for (const std::string& count : figure.counts) columns.push_back(count + " BIGINT NOT NULL");
  return "CREATE TABLE " + figure.table + " (" + Joined(columns) + ")";
}

std::string IndexSql(const Figure& figure, Placeholder engine) {
  return "CREATE UNIQUE INDEX " + figure.table + "_keys ON " + figure.table + " (" +
         Joined(IndexKeys(figure, engine)) + ")";
}

// Adds row `row`'s counts, times `sign`, to its figure's row, and drops that row once it
// counts nothing.
std::vector<std::string> CountSql(const Figure& figure, Placeholder engine, const std::string& row,
                                  int sign) {
  const std::vector<std::string> keys = figure.keysOf(engine, row);
  std::vector<std::string> counts;
  for (const std::string& count : figure.countsOf(row)) {
    counts.push_back(sign < 0 ? "-(" + count + ")" : count);
  }
  std::vector<std::string> sums;
  for (const std::string& count : figure.counts) {
    sums.push_back(count + " = " + figure.table + "." + count + " + excluded." + count);
  }
  std::vector<std::string> same;
  for (std::size_t i = 0; i < keys.size(); ++i) same.push_back(figure.keys[i] + " = " + keys[i]);
  std::vector<std::string> statements = {
      "INSERT INTO " + figure.table + " (" + Joined(figure.keys) + ", " + Joined(figure.counts) +
      ") VALUES (" + Joined(keys) + ", " + Joined(counts) + ") ON CONFLICT (" +
      Joined(IndexKeys(figure, engine)) + ") DO UPDATE SET " + Joined(sums)};
  if (sign < 0) {
    statements.push_back("DELETE FROM " + figure.table + " WHERE " + Joined(same, " AND ") +
                         " AND " + figure.counts.front() + " = 0");
  }
  return statements;
}

constexpr const char* UnitDayColumns =
    "unit_key, day, prev_day, success_day, host, usb_serial, device, job_name, job_sha256, "
    "first_pass";

// The days of the units whose serial is `unit` (an expression), or of every unit.
std::string UnitDaysSql(Placeholder engine, const std::optional<std::string>& unit) {
  const std::string order = "ORDER BY started_at" + Bytes(engine) + ", id" + Bytes(engine);
  const std::string day = "substr(started_at, 1, 10)";
  return std::string("SELECT ") + UnitDayColumns +
         " FROM (SELECT lower(unit_serial) AS unit_key, " + day + " AS day, coalesce(lag(" + day +
         ") OVER (PARTITION BY lower(unit_serial) " + order +
         "), '') AS prev_day, coalesce(min(CASE WHEN outcome = 'success' THEN " + day +
         " END) OVER (PARTITION BY lower(unit_serial) " + order +
         " ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING), '') AS success_day, host, "
         "usb_serial, device, job_name, job_sha256, CASE WHEN outcome = 'success' THEN 1 ELSE 0 "
         "END AS first_pass FROM units WHERE unit_serial <> '' AND " +
         InStoredForm(engine, "started_at") +
         // A row without a serial looks up none: a store from before serials holds many.
         (unit ? " AND " + *unit + " <> '' AND lower(unit_serial) = lower(" + *unit + ")" : "") +
         ") AS attempts WHERE prev_day <> day";
}

// Makes the days of the unit of row `row` anew, from its rows as they are now.
std::vector<std::string> RefreshUnitSql(Placeholder engine, const std::string& row) {
  return {"DELETE FROM kav_unit_days WHERE unit_key = lower(" + row + "unit_serial)",
          std::string("INSERT INTO kav_unit_days (") + UnitDayColumns + ") " +
              UnitDaysSql(engine, row + "unit_serial")};
}

std::vector<std::string> RowChangesSql(Placeholder engine, const std::string& row, int sign) {
  std::vector<std::string> statements;
  for (const Figure* figure : {&DayTallies(), &QuarterTallies()}) {
    for (std::string& sql : CountSql(*figure, engine, row, sign)) statements.push_back(sql);
  }
  return statements;
}

std::string Body(const std::vector<std::string>& statements) {
  std::string body;
  for (const std::string& sql : statements) body += sql + "; ";
  return body;
}

std::vector<std::string> SqliteTriggers() {
  const Placeholder engine = Placeholder::Question;
  std::vector<std::string> added = RowChangesSql(engine, "NEW.", 1);
  for (std::string& sql : RefreshUnitSql(engine, "NEW.")) added.push_back(sql);
  std::vector<std::string> removed = RowChangesSql(engine, "OLD.", -1);
  for (std::string& sql : RefreshUnitSql(engine, "OLD.")) removed.push_back(sql);
  std::vector<std::string> changed = removed;
  for (std::string& sql : RowChangesSql(engine, "NEW.", 1)) changed.push_back(sql);
  // A unit of the same serial is made anew once, from its rows as they are now.
  for (const std::string& sql : RefreshUnitSql(engine, "NEW.")) {
    changed.push_back(sql + " AND lower(NEW.unit_serial) <> lower(OLD.unit_serial)");
  }
  return {
      "CREATE TRIGGER kav_units_added AFTER INSERT ON units BEGIN " + Body(added) + "END",
      "CREATE TRIGGER kav_units_changed AFTER UPDATE ON units BEGIN " + Body(changed) + "END",
      "CREATE TRIGGER kav_units_removed AFTER DELETE ON units BEGIN " + Body(removed) + "END",
      "CREATE TRIGGER kav_unit_days_added AFTER INSERT ON kav_unit_days BEGIN " +
          Body(CountSql(DayYields(), engine, "NEW.", 1)) + "END",
      "CREATE TRIGGER kav_unit_days_removed AFTER DELETE ON kav_unit_days BEGIN " +
          Body(CountSql(DayYields(), engine, "OLD.", -1)) + "END",
  };
}

std::vector<std::string> PostgresTriggers() {
  const Placeholder engine = Placeholder::Dollar;
  const std::string lock =
      "PERFORM pg_advisory_xact_lock(" + std::to_string(FiguresLockKey) + "); ";
  std::vector<std::string> refreshNew = RefreshUnitSql(engine, "NEW.");
  return {
      "CREATE FUNCTION kav_units_changed() RETURNS trigger LANGUAGE plpgsql AS $figures$ BEGIN " +
          lock + "IF TG_OP <> 'INSERT' THEN " + Body(RowChangesSql(engine, "OLD.", -1)) +
          Body(RefreshUnitSql(engine, "OLD.")) + "END IF; IF TG_OP <> 'DELETE' THEN " +
          Body(RowChangesSql(engine, "NEW.", 1)) + "IF TG_OP = 'INSERT' THEN " + Body(refreshNew) +
          "ELSIF lower(NEW.unit_serial) <> lower(OLD.unit_serial) THEN " + Body(refreshNew) +
          "END IF; END IF; RETURN NULL; END $figures$",
      "CREATE TRIGGER kav_units_changed AFTER INSERT OR UPDATE OR DELETE ON units FOR EACH ROW "
      "EXECUTE FUNCTION kav_units_changed()",
      "CREATE FUNCTION kav_unit_days_changed() RETURNS trigger LANGUAGE plpgsql AS $figures$ "
      "BEGIN IF TG_OP = 'INSERT' THEN " +
          Body(CountSql(DayYields(), engine, "NEW.", 1)) + "ELSE " +
          Body(CountSql(DayYields(), engine, "OLD.", -1)) + "END IF; RETURN NULL; END $figures$",
      "CREATE TRIGGER kav_unit_days_changed AFTER INSERT OR DELETE ON kav_unit_days FOR EACH ROW "
      "EXECUTE FUNCTION kav_unit_days_changed()",
  };
}

// Fills a figure from the rows of `from` (every row of it counted once).
std::string FillSql(const Figure& figure, Placeholder engine, const std::string& from) {
  const std::vector<std::string> keys = figure.keysOf(engine, "");
  std::vector<std::string> sums;
  for (const std::string& count : figure.countsOf("")) sums.push_back("sum(" + count + ")");
  std::vector<std::string> numbers;
  for (std::size_t i = 1; i <= keys.size(); ++i) numbers.push_back(std::to_string(i));
  return "INSERT INTO " + figure.table + " (" + Joined(figure.keys) + ", " + Joined(figure.counts) +
         ") SELECT " + Joined(keys) + ", " + Joined(sums) + " FROM " + from + " GROUP BY " +
         Joined(numbers);
}

}  // namespace

std::vector<std::string> FigureSteps(Placeholder engine) {
  std::vector<std::string> steps;
  for (const Figure* figure : {&DayTallies(), &QuarterTallies(), &DayYields()}) {
    steps.push_back(CreateSql(*figure));
    steps.push_back(IndexSql(*figure, engine));
  }
  steps.push_back(
      "CREATE TABLE kav_unit_days (unit_key TEXT NOT NULL, day TEXT NOT NULL, prev_day TEXT NOT "
      "NULL, success_day TEXT NOT NULL, host TEXT NOT NULL, usb_serial TEXT NOT NULL, device TEXT "
      "NOT NULL, job_name TEXT NOT NULL, job_sha256 TEXT NOT NULL, first_pass BIGINT NOT NULL)");
  steps.push_back("CREATE INDEX kav_unit_days_unit ON kav_unit_days (unit_key)");
  // The failures of a range, found without walking every row of it.
  steps.push_back("CREATE INDEX units_outcome_started_at ON units (outcome, started_at)");
  // The rows there are, counted before the triggers count the rows to come.
  steps.push_back(FillSql(DayTallies(), engine, "units"));
  steps.push_back(FillSql(QuarterTallies(), engine, "units"));
  steps.push_back(std::string("INSERT INTO kav_unit_days (") + UnitDayColumns + ") " +
                  UnitDaysSql(engine, std::nullopt));
  steps.push_back(FillSql(DayYields(), engine, "kav_unit_days"));
  for (std::string& sql : engine == Placeholder::Question ? SqliteTriggers() : PostgresTriggers()) {
    steps.push_back(std::move(sql));
  }
  return steps;
}

namespace {

// The whole days inside a range, by their texts ("2026-12-17"); an empty one unbounded.
struct Days {
  std::string since;
  std::string until;
};

bool StoredForm(const std::string& instant) {
  static const std::string form = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (instant.size() != form.size()) return false;
  for (std::size_t i = 0; i < form.size(); ++i) {
    const bool digit = instant[i] >= '0' && instant[i] <= '9';
    if (form[i] == 'd' ? !digit : instant[i] != form[i]) return false;
  }
  return true;
}

std::string Midnight(const std::string& day) { return day + "T00:00:00.000Z"; }

std::optional<std::string> NextDay(const std::string& day) {
  int year = 0;
  unsigned month = 0;
  unsigned date = 0;
  if (std::from_chars(day.data(), day.data() + 4, year).ec != std::errc() ||
      std::from_chars(day.data() + 5, day.data() + 7, month).ec != std::errc() ||
      std::from_chars(day.data() + 8, day.data() + 10, date).ec != std::errc()) {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(date)};
  if (!ymd.ok()) return std::nullopt;
  const std::chrono::year_month_day next{std::chrono::sys_days(ymd) + std::chrono::days(1)};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(next.year()),
                static_cast<unsigned>(next.month()), static_cast<unsigned>(next.day()));
  return std::string(text);
}

// The whole days of the filter's range, when it filters by nothing else and holds one.
std::optional<Days> WholeDays(const RecordFilter& filter) {
  RecordFilter others = filter;
  others.since.clear();
  others.until.clear();
  if (!(others == RecordFilter{})) return std::nullopt;
  Days days;
  if (!filter.since.empty()) {
    if (!StoredForm(filter.since)) return std::nullopt;
    days.since = filter.since.substr(0, 10);
    if (filter.since != Midnight(days.since)) {
      const std::optional<std::string> next = NextDay(days.since);
      if (!next) return std::nullopt;
      days.since = *next;
    }
  }
  if (!filter.until.empty()) {
    if (!StoredForm(filter.until)) return std::nullopt;
    days.until = filter.until.substr(0, 10);
  }
  if (!days.since.empty() && !days.until.empty() && days.since >= days.until) return std::nullopt;
  return days;
}

std::string Parameter(Placeholder engine, Query& query, const std::string& value) {
  query.values.push_back(value);
  return (engine == Placeholder::Question ? "?" : "$") + std::to_string(query.values.size());
}

// The rows of the range outside its whole days: before the first and from the last on.
std::string EdgeRowsSql(const RecordFilter& filter, const Days& days, Placeholder engine,
                        Query& query) {
  std::vector<std::string> edges;
  if (!days.since.empty()) {
    edges.push_back("(started_at >= " + Parameter(engine, query, filter.since) +
                    " AND started_at < " + Parameter(engine, query, Midnight(days.since)) + ")");
  }
  if (!days.until.empty()) {
    edges.push_back("(started_at >= " + Parameter(engine, query, Midnight(days.until)) +
                    " AND started_at < " + Parameter(engine, query, filter.until) + ")");
  }
  return edges.empty() ? "1 = 0" : Joined(edges, " OR ");
}

// Of a figure's rows, those of the whole days.
std::string DaysSql(const Days& days, Placeholder engine, Query& query) {
  std::string sql = "day <> ''";
  if (!days.since.empty()) sql += " AND day >= " + Parameter(engine, query, days.since);
  if (!days.until.empty()) sql += " AND day < " + Parameter(engine, query, days.until);
  return sql;
}

std::int64_t NumberOf(const std::string& text) {
  std::int64_t number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// Whether every row's start is in the stored form, so that the days hold every row.
Result<bool> EveryStartByDay(const RunQuery& run) {
  const Result<Cells> odd =
      run({"SELECT count(*) FROM kav_day_tallies WHERE day = '' AND units <> 0", {}});
  if (!odd) return odd.WhyNot();
  return odd->empty() || NumberOf(odd->front().front()) == 0;
}

// The days of `filter` when the figures kept can give its rows.
Result<std::optional<Days>> KeptDays(const RecordFilter& filter, int version, const RunQuery& run) {
  if (version < FiguresSince) return std::optional<Days>{};
  const std::optional<Days> days = WholeDays(filter);
  if (!days) return std::optional<Days>{};
  const Result<bool> byDay = EveryStartByDay(run);
  if (!byDay) return byDay.WhyNot();
  return *byDay ? days : std::optional<Days>{};
}

template <class Row>
Result<std::vector<Row>> RowsOf(const Result<Cells>& cells,
                                const std::function<Row(const std::vector<std::string>&)>& row) {
  if (!cells) return cells.WhyNot();
  std::vector<Row> rows;
  for (const std::vector<std::string>& cell : *cells) rows.push_back(row(cell));
  return rows;
}

RecordTally TallyOf(const std::vector<std::string>& cells) {
  return {cells[0], cells[1], cells[2],           cells[3],           cells[4],
          cells[5], cells[6], NumberOf(cells[7]), NumberOf(cells[8]), NumberOf(cells[9])};
}

QuarterTally QuarterOf(const std::vector<std::string>& cells) {
  return {cells[0], cells[1], NumberOf(cells[2])};
}

UnitYield YieldOf(const std::vector<std::string>& cells) {
  return {cells[0],           cells[1],           cells[2], NumberOf(cells[5]),
          NumberOf(cells[6]), NumberOf(cells[7]), cells[3], cells[4]};
}

}  // namespace

Result<std::vector<RecordTally>> TallyRows(const RecordFilter& filter, Placeholder engine,
                                           int version, const RunQuery& run) {
  const Result<std::optional<Days>> days = KeptDays(filter, version, run);
  if (!days) return days.WhyNot();
  if (!*days) return RowsOf<RecordTally>(run(TallyQuery(filter, engine, version)), TallyOf);
  Query query;
  const std::string keys = "host, usb_serial, device, image_file, outcome";
  query.sql = "SELECT " + keys +
              ", error, reason, sum(units), sum(blocks), sum(missed_acks) FROM "
              "(SELECT " +
              keys +
              ", error, reason, units, blocks, missed_acks FROM "
              "kav_day_tallies WHERE " +
              DaysSql(**days, engine, query);
  query.sql += " UNION ALL SELECT " + keys + ", " + CauseSql("", "error") + ", " +
               CauseSql("", "reason") + ", 1, blocks, missed_acks FROM units WHERE " +
               EdgeRowsSql(filter, **days, engine, query) +
               ") AS counted GROUP BY 1, 2, 3, 4, 5, 6, 7";
  return RowsOf<RecordTally>(run(query), TallyOf);
}

Result<std::vector<QuarterTally>> TallyQuarterRows(const RecordFilter& filter, Placeholder engine,
                                                   int version, const RunQuery& run) {
  const Result<std::optional<Days>> days = KeptDays(filter, version, run);
  if (!days) return days.WhyNot();
  if (!*days) return RowsOf<QuarterTally>(run(QuarterQuery(filter, engine, version)), QuarterOf);
  Query query;
  // A quarter's day is the first ten characters of its text.
  query.sql =
      "SELECT quarter, outcome, sum(units) FROM (SELECT quarter, outcome, units FROM "
      "(SELECT quarter, outcome, units, substr(quarter, 1, 10) AS day FROM "
      "kav_quarter_tallies) AS quarters WHERE " +
      DaysSql(**days, engine, query);
  query.sql += " UNION ALL SELECT " + QuarterSql("started_at") + ", outcome, 1 FROM units WHERE " +
               EdgeRowsSql(filter, **days, engine, query) + ") AS counted GROUP BY 1, 2";
  return RowsOf<QuarterTally>(run(query), QuarterOf);
}

Result<std::vector<UnitYield>> YieldRows(const RecordFilter& filter, Placeholder engine,
                                         int version, const RunQuery& run) {
  const Result<std::optional<Days>> days = KeptDays(filter, version, run);
  if (!days) return days.WhyNot();
  if (!*days) return RowsOf<UnitYield>(run(UnitYieldQuery(filter, engine, version)), YieldOf);
  // Each unit at its first attempt in the range: the units first tried on a whole day, from
  // the days kept; those tried at either end, from their rows, less what the days kept of them.
  Query query;
  const std::string keys = "host, usb_serial, device, job_name, job_sha256";
  std::string fresh = "prev_day = ''";
  if (!(*days)->since.empty())
    fresh += " OR prev_day < " + Parameter(engine, query, (*days)->since);
  std::string updated = "success_day <> ''";
  if (!(*days)->until.empty())
    updated += " AND success_day < " + Parameter(engine, query, (*days)->until);
  query.sql = "SELECT " + keys + ", sum(units), sum(first_pass), sum(updated) FROM (SELECT " +
              keys + ", units, first_pass, CASE WHEN " + updated +
              " THEN units ELSE 0 END AS updated FROM kav_day_yields WHERE (" + fresh + ") AND " +
              DaysSql(**days, engine, query);
  const std::string ends =
      "(SELECT DISTINCT lower(unit_serial) FROM units WHERE unit_serial <> '' "
      "AND (" +
      EdgeRowsSql(filter, **days, engine, query) + "))";
  std::string inRange = "lower(unit_serial) IN " + ends;
  if (!filter.since.empty())
    inRange += " AND started_at >= " + Parameter(engine, query, filter.since);
  if (!filter.until.empty())
    inRange += " AND started_at < " + Parameter(engine, query, filter.until);
  std::string inDays = inRange;
  if (!(*days)->since.empty()) {
    inDays += " AND started_at >= " + Parameter(engine, query, Midnight((*days)->since));
  }
  if (!(*days)->until.empty()) {
    inDays += " AND started_at < " + Parameter(engine, query, Midnight((*days)->until));
  }
  query.sql +=
      " UNION ALL " + YieldSql("(SELECT * FROM units WHERE " + inRange + ") AS ends", engine) +
      " UNION ALL " + YieldSql("(SELECT * FROM units WHERE " + inDays + ") AS kept", engine, -1) +
      ") AS counted GROUP BY 1, 2, 3, 4, 5";
  return RowsOf<UnitYield>(run(query), YieldOf);
}

}  // namespace records
