#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/result/Result.h"
#include "services/store/RecordStore.h"
#include "services/store/UnitColumns.h"
#include "services/store/UnitRecord.h"

// What the SQLite and PostgreSQL stores share: the ordered steps that build the schema, and the
// statements, written once with numbered placeholders.
namespace records {

// The schema this program writes; a store at a higher one was made by a newer kavflash.
inline constexpr int SchemaVersion = 5;
// The first schema whose units in progress have leases.
inline constexpr int LeasesSince = 3;

// How an engine numbers a statement's parameters: SQLite "?1", PostgreSQL "$1". It names the
// engine where their statements differ.
enum class Placeholder { Question, Dollar };

// Step N takes a store from version N-1 to N, on `engine`. A step, once shipped, never
// changes: a file made by an older program goes through the same statements.
const std::vector<std::vector<std::string>>& MigrationSteps(
    Placeholder engine = Placeholder::Question);

// The record with every text made safe for both engines: each NUL and each byte that is
// not part of well-formed UTF-8 becomes U+FFFD. Other control characters stay.
std::string SafeText(std::string_view text);
UnitRecord SafeRecord(const UnitRecord& record);

// A statement and the values of its parameters, every value a text.
struct Query {
  std::string sql;
  std::vector<std::string> values;
};

// Writes every column of a row (parameters in Columns() order), replacing the row of its id.
std::string UpsertSql(Placeholder placeholder);
// Every column, in Columns() order; from a store of an older `version`, as it is, the columns
// it does not have yet read as empty.
std::string SelectColumnsSql(int version = SchemaVersion);
// The rows that pass `filter`, every column, oldest first.
Query ListQuery(const RecordFilter& filter, Placeholder placeholder, int version = SchemaVersion);
// Their tallies: a row per RecordTally, its fields in order.
Query TallyQuery(const RecordFilter& filter, Placeholder placeholder, int version = SchemaVersion);
// Their outcomes per quarter hour: a row per QuarterTally, its fields in order.
Query QuarterQuery(const RecordFilter& filter, Placeholder placeholder,
                   int version = SchemaVersion);
// Their units' yields: a row per UnitYield, its texts (host, adapter's serial, device, job's
// name and SHA-256), then its numbers.
Query UnitYieldQuery(const RecordFilter& filter, Placeholder placeholder,
                     int version = SchemaVersion);
// The yields of the units among the rows of `source` (a table or a subquery with every
// column), as UnitYieldQuery has them, each count times `sign`.
std::string YieldSql(const std::string& source, Placeholder placeholder, int sign = 1);
// `query` narrowed to the rows that pass `filter`: " WHERE ..." or nothing.
void AddConditions(const RecordFilter& filter, Placeholder placeholder, int version, Query& query);
// The quarter hour of a start, "2026-12-17T08:45", from the column or expression `started`.
std::string QuarterSql(const std::string& started);
// The outcome of the row of an id. Parameter: id.
std::string OutcomeOfSql(Placeholder placeholder);
// Every row in progress with its lease: every column in Columns() order, then the writer
// ('' without a lease) and 1 when the lease ran out, else 0. Parameter: outcome in progress.
// `version`: the store's schema (a store of schema 2 read as it is has no leases).
std::string OpenUnitsSql(Placeholder placeholder, int version);
// Parameters: id, writer, lease in milliseconds.
std::string LeaseSql(Placeholder placeholder);
// Parameter: id.
std::string DropLeaseSql(Placeholder placeholder);
// Parameters: new outcome, id, outcome in progress.
std::string MarkSql(Placeholder placeholder);

// The little an engine does for the shared upgrade.
class SchemaConnection {
 public:
  virtual ~SchemaConnection() = default;
  // Starts the transaction that holds off every other writer until it ends.
  virtual Result<> BeginExclusive() = 0;
  virtual Result<> Exec(const std::string& sql) = 0;
  // A statement of an upgrade's step, which may take long over a store of many rows.
  virtual Result<> ExecStep(const std::string& sql) { return Exec(sql); }
  virtual Result<> SetVersion(int version) = 0;
  // The version in kav_schema; 0 when it holds no row. Refused when there is no such table.
  virtual Result<int> ReadVersion() = 0;
  virtual void Rollback() = 0;
};

// Why a store of schema `version` is refused: a newer kavflash wrote it.
std::string NewerSchema(const std::string& what, int version);

// Brings the store at `what` ("the record file /x/units.db") to SchemaVersion, or refuses a
// newer one. Safe against other processes doing the same at once.
Result<> EnsureSchema(SchemaConnection& connection, const std::string& what, Placeholder engine);

}  // namespace records
