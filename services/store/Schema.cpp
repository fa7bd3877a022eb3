#include "services/store/Schema.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "services/store/Figures.h"
#include "services/text/Catalog.h"

namespace records {

namespace {

// Every column there is, the first the key. A column added later comes in by a step of its
// own, and this one must then keep to the columns it had.
std::string CreateTableSql() {
  std::string sql = "CREATE TABLE units (";
  for (const Column& column : Columns()) {
    if (column.schema != 1) continue;
    const bool key = &column == &Columns().front();
    sql += std::string(key ? "" : ", ") + column.name + (column.text ? " TEXT" : " BIGINT") +
           (key ? " PRIMARY KEY" : " NOT NULL");
  }
  return sql + ")";
}

// The columns that schema `version` brings in, added to the rows there are as empty texts.
std::vector<std::string> AddedColumnsSql(int version) {
  std::vector<std::string> steps;
  for (const Column& column : Columns()) {
    if (column.schema == version) {
      steps.push_back(std::string("ALTER TABLE units ADD COLUMN ") + column.name +
                      " TEXT NOT NULL DEFAULT ''");
    }
  }
  return steps;
}

std::vector<std::string> JobSteps() {
  std::vector<std::string> steps = AddedColumnsSql(4);
  steps.push_back("CREATE INDEX units_job_name ON units (job_name)");
  // Serials are looked up before every unit, in any case: a scanner with Caps Lock on.
  steps.push_back("CREATE INDEX units_unit_serial ON units (lower(unit_serial))");
  return steps;
}

const std::vector<std::vector<std::string>> SharedSteps = {
    {
        CreateTableSql(),
    },
    {
        "CREATE INDEX units_started_at ON units (started_at)",
        "CREATE INDEX units_port ON units (port)",
        "CREATE INDEX units_device ON units (device)",
        "CREATE INDEX units_usb_serial ON units (lower(usb_serial))",
        "CREATE INDEX units_outcome ON units (outcome)",
    },
    {
        // A unit in progress is alive while its writer renews its lease.
        "CREATE TABLE kav_leases (id TEXT PRIMARY KEY, writer TEXT NOT NULL, expires_ms BIGINT NOT "
        "NULL)",
    },
    // The job a unit was run from, and the unit's own serial.
    JobSteps(),
};

std::string Parameter(Placeholder placeholder, std::size_t number) {
  return (placeholder == Placeholder::Question ? "?" : "$") + std::to_string(number);
}

// Every column, each name after `prefix` ("units."); those that a store of schema `version`
// does not have yet as empty texts.
std::string ColumnList(const std::string& prefix, int version) {
  std::string list;
  for (std::size_t i = 0; i < Columns().size(); ++i) {
    const Column& column = Columns()[i];
    list += (i ? ", " : "") + (column.schema <= version ? prefix + column.name : "''");
  }
  return list;
}

// The store's own clock in milliseconds since 1970: one clock for every bench of a server.
std::string NowMs(Placeholder placeholder) {
  return placeholder == Placeholder::Question
             ? "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)"
             : "CAST(floor(extract(epoch FROM clock_timestamp()) * 1000) AS BIGINT)";
}

// How many bytes the well-formed UTF-8 sequence at `text[at]` takes; 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead >= 0x01 && lead <= 0x7f) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // overlong
    if (lead == 0xed) high = 0x9f;  // surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // overlong
    if (lead == 0xf4) high = 0x8f;  // past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

const std::vector<std::vector<std::string>>& MigrationSteps(Placeholder engine) {
  // The figures kept on write, in each engine's own triggers.
  const auto made = [](Placeholder of) {
    std::vector<std::vector<std::string>> steps = SharedSteps;
    steps.push_back(FigureSteps(of));
    return steps;
  };
  static const std::vector<std::vector<std::string>> sqlite = made(Placeholder::Question);
  static const std::vector<std::vector<std::string>> postgres = made(Placeholder::Dollar);
  return engine == Placeholder::Question ? sqlite : postgres;
}

std::string SafeText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    if (length == 0) {
      safe += "\xef\xbf\xbd";
      ++at;
    } else {
      safe.append(text.substr(at, length));
      at += length;
    }
  }
  return safe;
}

UnitRecord SafeRecord(const UnitRecord& record) {
  UnitRecord safe = record;
  for (const Column& column : Columns()) {
    if (column.text) safe.*column.text = SafeText(record.*column.text);
  }
  return safe;
}

std::string UpsertSql(Placeholder placeholder) {
  std::string names;
  std::string values;
  std::string updates;
  for (std::size_t i = 0; i < Columns().size(); ++i) {
    const std::string name = Columns()[i].name;
    names += (i ? ", " : "") + name;
    values += (i ? ", " : "") + Parameter(placeholder, i + 1);
    if (i > 0) updates += (i > 1 ? ", " : "") + name + " = excluded." + name;
  }
  return "INSERT INTO units (" + names + ") VALUES (" + values +
         ") ON CONFLICT (id) DO UPDATE SET " + updates;
}

std::string SelectColumnsSql(int version) {
  return "SELECT " + ColumnList("", version) + " FROM units";
}

void AddConditions(const RecordFilter& filter, Placeholder placeholder, int version, Query& query) {
  std::vector<std::string> conditions;
  const auto next = [&](const std::string& value) {
    query.values.push_back(SafeText(value));
    return Parameter(placeholder, query.values.size());
  };
  if (!filter.since.empty()) conditions.push_back("started_at >= " + next(filter.since));
  if (!filter.until.empty()) conditions.push_back("started_at < " + next(filter.until));
  if (!filter.port.empty()) {
    // In any case: SERIAL=ft4ab12, com3.
    std::string names = "lower(" + next(filter.port) + ")";
    if (!filter.portDevice.empty()) names += ", lower(" + next(filter.portDevice) + ")";
    conditions.push_back("(lower(port) IN (" + names + ") OR lower(device) IN (" + names + "))");
  }
  if (!filter.serial.empty()) {
    conditions.push_back("lower(usb_serial) = lower(" + next(filter.serial) + ")");
  }
  if (!filter.outcome.empty()) conditions.push_back("outcome = " + next(filter.outcome));
  if (!filter.image.empty()) {
    // The name as given, or the last part of a path of either kind of separator; or the
    // start of the digest, which is kept in lower case. LIKE would read '_' and '%' in a
    // name, and folds case on SQLite only.
    const std::string name = next(filter.image);
    const std::string slashName = next("/" + filter.image);
    const std::string backslashName = next("\\" + filter.image);
    std::string digest = filter.image;
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::string prefix = next(digest);
    conditions.push_back("(image_file = " + name + " OR (length(image_file) >= length(" +
                         slashName + ") AND substr(image_file, length(image_file) - length(" +
                         slashName + ") + 1) IN (" + slashName + ", " + backslashName +
                         ")) OR substr(image_sha256, 1, length(" + prefix + ")) = " + prefix + ")");
  }
  if (!filter.job.empty()) {
    // A store from before jobs holds no unit of one.
    conditions.push_back(version >= 4 ? "job_name = " + next(filter.job) : "1 = 0");
  }
  if (!filter.unit.empty()) {
    conditions.push_back(version >= 4 ? "lower(unit_serial) = lower(" + next(filter.unit) + ")"
                                      : "1 = 0");
  }
  if (!filter.units.empty()) {
    std::string units;
    for (const std::string& unit : filter.units) {
      units += (units.empty() ? "lower(" : ", lower(") + next(unit) + ")";
    }
    conditions.push_back(version >= 4 ? "lower(unit_serial) IN (" + units + ")" : "1 = 0");
  }
  if (!filter.ids.empty()) {
    std::string ids;
    for (const std::string& id : filter.ids) ids += (ids.empty() ? "" : ", ") + next(id);
    conditions.push_back("id IN (" + ids + ")");
  }
  if (!filter.host.empty()) conditions.push_back("host = " + next(filter.host));
  if (!filter.version.empty()) {
    const std::string text = next(filter.version);
    const std::string find = placeholder == Placeholder::Question ? "instr" : "strpos";
    conditions.push_back("(" + find + "(version_before, " + text + ") > 0 OR " + find +
                         "(version_after, " + text + ") > 0)");
  }
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    query.sql += (i ? " AND " : " WHERE ") + conditions[i];
  }
}

Query ListQuery(const RecordFilter& filter, Placeholder placeholder, int version) {
  Query query{SelectColumnsSql(version), {}};
  AddConditions(filter, placeholder, version, query);
  // Byte by byte on both engines, as a program compares texts: PostgreSQL would otherwise
  // sort by the database's language.
  const std::string order = placeholder == Placeholder::Question
                                ? " ORDER BY started_at, id"
                                : " ORDER BY started_at COLLATE \"C\", id COLLATE \"C\"";
  if (filter.newest == 0) {
    query.sql += order;
    return query;
  }
  // The newest by the index of starts, which sorts as the stored instants do in any language.
  query.sql = "SELECT * FROM (" + query.sql + " ORDER BY started_at DESC, id DESC LIMIT " +
              std::to_string(filter.newest) + ") AS newest" + order;
  return query;
}

std::string QuarterSql(const std::string& started) {
  const std::string minute = "substr(" + started + ", 15, 2)";
  return "substr(" + started + ", 1, 14) || CASE WHEN " + minute + " < '15' THEN '00' WHEN " +
         minute + " < '30' THEN '15' WHEN " + minute + " < '45' THEN '30' ELSE '45' END";
}

Query TallyQuery(const RecordFilter& filter, Placeholder placeholder, int version) {
  // A row's cause counts only where it failed.
  Query query{
      "SELECT host, usb_serial, device, image_file, outcome, CASE WHEN outcome = 'failed' THEN "
      "error ELSE '' END, CASE WHEN outcome = 'failed' THEN reason ELSE '' END, count(*), "
      "coalesce(sum(blocks), 0), coalesce(sum(missed_acks), 0) FROM units",
      {}};
  AddConditions(filter, placeholder, version, query);
  query.sql += " GROUP BY 1, 2, 3, 4, 5, 6, 7";
  return query;
}

Query QuarterQuery(const RecordFilter& filter, Placeholder placeholder, int version) {
  Query query{"SELECT " + QuarterSql("started_at") + ", outcome, count(*) FROM units", {}};
  AddConditions(filter, placeholder, version, query);
  query.sql += " GROUP BY 1, 2";
  return query;
}

std::string YieldSql(const std::string& source, Placeholder placeholder, int sign) {
  const std::string bytes = placeholder == Placeholder::Question ? "" : " COLLATE \"C\"";
  // One pass over the rows: each unit's attempts numbered, and whether any of them updated it,
  // by window, with no join of the units to themselves. Partitioned by an expression no index
  // has: else SQLite walks the whole serial index in its order rather than the range's rows.
  const std::string unit = "PARTITION BY lower(unit_serial) || ''";
  const std::string times = sign < 0 ? "-" : "";
  return "SELECT host, usb_serial, device, job_name, job_sha256, " + times + "count(*), " + times +
         "coalesce(sum(CASE WHEN outcome = 'success' THEN 1 ELSE 0 END), 0), " + times +
         "coalesce(sum(ever), 0) FROM (SELECT host, usb_serial, device, job_name, job_sha256, "
         "outcome, row_number() OVER (" +
         unit + " ORDER BY started_at" + bytes + ", id" + bytes +
         ") AS attempt, max(CASE WHEN outcome = 'success' THEN 1 ELSE 0 END) OVER (" + unit +
         ") AS ever FROM " + source +
         " WHERE unit_serial <> '') AS attempts WHERE attempt = 1 GROUP BY 1, 2, 3, 4, 5";
}

Query UnitYieldQuery(const RecordFilter& filter, Placeholder placeholder, int version) {
  // A store from before serials names no unit.
  if (version < 4) return {"SELECT '', '', '', '', '', 0, 0, 0 WHERE 1 = 0", {}};
  Query rows{"SELECT * FROM units", {}};
  AddConditions(filter, placeholder, version, rows);
  return {YieldSql("(" + rows.sql + ") AS picked", placeholder), rows.values};
}

std::string OutcomeOfSql(Placeholder placeholder) {
  return "SELECT outcome FROM units WHERE id = " + Parameter(placeholder, 1);
}

std::string OpenUnitsSql(Placeholder placeholder, int version) {
  const std::string inProgress = Parameter(placeholder, 1);
  if (version < LeasesSince) {
    return "SELECT " + ColumnList("", version) +
           ", '', 0 FROM units WHERE outcome = " + inProgress + " ORDER BY started_at, id";
  }
  return "SELECT " + ColumnList("units.", version) +
         ", coalesce(kav_leases.writer, ''), CASE WHEN kav_leases.expires_ms < " +
         NowMs(placeholder) +
         " THEN 1 ELSE 0 END FROM units LEFT JOIN kav_leases ON kav_leases.id = units.id WHERE "
         "units.outcome = " +
         inProgress + " ORDER BY units.started_at, units.id";
}

std::string LeaseSql(Placeholder placeholder) {
  return "INSERT INTO kav_leases (id, writer, expires_ms) VALUES (" + Parameter(placeholder, 1) +
         ", " + Parameter(placeholder, 2) + ", " + NowMs(placeholder) + " + " +
         Parameter(placeholder, 3) +
         ") ON CONFLICT (id) DO UPDATE SET writer = excluded.writer, expires_ms = "
         "excluded.expires_ms";
}

std::string DropLeaseSql(Placeholder placeholder) {
  return "DELETE FROM kav_leases WHERE id = " + Parameter(placeholder, 1);
}

std::string MarkSql(Placeholder placeholder) {
  return "UPDATE units SET outcome = " + Parameter(placeholder, 1) +
         " WHERE id = " + Parameter(placeholder, 2) + " AND outcome = " + Parameter(placeholder, 3);
}

std::string NewerSchema(const std::string& what, int version) {
  return Message("{1} was written by a newer kavflash (schema {2}; this one knows up to {3})",
                 {what, std::to_string(version), std::to_string(SchemaVersion)});
}

Result<> EnsureSchema(SchemaConnection& connection, const std::string& what, Placeholder engine) {
  // Most opens find the schema current and need no lock.
  if (const Result<int> found = connection.ReadVersion()) {
    if (*found == SchemaVersion) return {};
    if (*found > SchemaVersion) return Refused(NewerSchema(what, *found));
  }
  const auto failed = [&](const auto& step, bool begun) -> Result<> {
    if (begun) connection.Rollback();
    return Refused(Message("{1} cannot be set up: {2}", {what, step.Reason()}));
  };
  if (const Result<> begun = connection.BeginExclusive(); !begun) return failed(begun, false);
  // Another process may have upgraded since the look above: read again under the lock.
  if (const Result<> made =
          connection.Exec("CREATE TABLE IF NOT EXISTS kav_schema (version INTEGER NOT NULL)");
      !made) {
    return failed(made, true);
  }
  const Result<int> version = connection.ReadVersion();
  if (!version) return failed(version, true);
  if (*version > SchemaVersion) {
    connection.Rollback();
    return Refused(NewerSchema(what, *version));
  }
  const std::vector<std::vector<std::string>>& steps = MigrationSteps(engine);
  for (std::size_t step = static_cast<std::size_t>(*version); step < steps.size(); ++step) {
    for (const std::string& sql : steps[step]) {
      if (const Result<> done = connection.ExecStep(sql); !done) return failed(done, true);
    }
  }
  if (const Result<> set = connection.SetVersion(SchemaVersion); !set) return failed(set, true);
  if (const Result<> committed = connection.Exec("COMMIT"); !committed) {
    return failed(committed, true);
  }
  return {};
}

}  // namespace records
