#include "bench/FillStore.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "services/store/RecordStore.h"
#include "services/store/Schema.h"
#include "services/store/UnitColumns.h"

namespace {

constexpr int OldSchema = 4;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The statements that made a store of schema 4.
std::vector<std::string> OldSchemaSql(records::Placeholder engine) {
  std::vector<std::string> statements;
  for (int step = 0; step < OldSchema; ++step) {
    for (const std::string& sql : records::MigrationSteps(engine)[static_cast<std::size_t>(step)]) {
      statements.push_back(sql);
    }
  }
  statements.push_back("CREATE TABLE kav_schema (version INTEGER NOT NULL)");
  statements.push_back("INSERT INTO kav_schema (version) VALUES (" + std::to_string(OldSchema) +
                       ")");
  return statements;
}

// The upgrade as the store itself makes it, the statements waited for as long as they take.
class ServerSchema : public records::SchemaConnection {
 public:
  explicit ServerSchema(PGconn* connection) : connection_(connection) {}
  Result<> BeginExclusive() override { return Exec("BEGIN"); }
  Result<> Exec(const std::string& sql) override {
    PGresult* result = ::PQexec(connection_, sql.c_str());
    const ExecStatusType status = ::PQresultStatus(result);
    const std::string said = ::PQresultErrorMessage(result);
    ::PQclear(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return {};
    return Refused(said);
  }
  Result<> SetVersion(int version) override {
    if (Result<> cleared = Exec("DELETE FROM kav_schema"); !cleared) return cleared;
    return Exec("INSERT INTO kav_schema (version) VALUES (" + std::to_string(version) + ")");
  }
  Result<int> ReadVersion() override {
    PGresult* result = ::PQexec(connection_, "SELECT coalesce(max(version), 0) FROM kav_schema");
    const bool ok = ::PQresultStatus(result) == PGRES_TUPLES_OK;
    const int version = ok ? std::atoi(::PQgetvalue(result, 0, 0)) : 0;
    ::PQclear(result);
    if (!ok) return Refused("no schema");
    return version;
  }
  void Rollback() override { static_cast<void>(Exec("ROLLBACK")); }

 private:
  PGconn* connection_;
};

// A value in COPY's text form.
void AddCopied(std::string& line, const std::string& value) {
  for (const char c : value) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
}

}  // namespace

bool FillStore(const std::string& file, std::int64_t rows,
               const std::function<UnitRecord(std::int64_t)>& unit) {
  sqlite3* db = nullptr;
  if (::sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
  bool ok = ::sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK;
  for (const std::string& sql : OldSchemaSql(records::Placeholder::Question)) {
    ok = ok && ::sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  const std::string sql = records::UpsertSql(records::Placeholder::Question);
  sqlite3_stmt* insert = nullptr;
  ok = ok && ::sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
       ::sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (std::int64_t n = 0; ok && n < rows; ++n) {
    const UnitRecord row = unit(n);
    int index = 1;
    for (const records::Column& column : records::Columns()) {
      if (column.text) {
        const std::string& text = row.*column.text;
        ::sqlite3_bind_text(insert, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
      } else {
        ::sqlite3_bind_int64(insert, index, row.*column.number);
      }
      ++index;
    }
    ok = ::sqlite3_step(insert) == SQLITE_DONE && ::sqlite3_reset(insert) == SQLITE_OK;
  }
  ::sqlite3_finalize(insert);
  ok = ok && ::sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::cerr << ::sqlite3_errmsg(db) << "\n";
  ::sqlite3_close(db);
  if (!ok) return false;
  const auto upgrade = std::chrono::steady_clock::now();
  if (const auto made = OpenRecordStore(file, StoreUse::Write); !made) {
    std::cerr << made.Reason() << "\n";
    return false;
  }
  std::printf("upgraded from schema %d to %d in %.1f s\n", OldSchema, records::SchemaVersion,
              SecondsSince(upgrade));
  return true;
}

bool FillServer(const std::string& url, std::int64_t rows,
                const std::function<UnitRecord(std::int64_t)>& unit) {
  PGconn* connection = ::PQconnectdb(url.c_str());
  // The server's notices ("already exists, skipping") are not the bench's figures.
  ::PQsetNoticeProcessor(
      connection, [](void*, const char*) {}, nullptr);
  ServerSchema schema(connection);
  bool ok = ::PQstatus(connection) == CONNECTION_OK;
  for (const std::string& sql : OldSchemaSql(records::Placeholder::Dollar)) {
    ok = ok && schema.Exec(sql);
  }
  PGresult* copy = ok ? ::PQexec(connection, "COPY units FROM STDIN") : nullptr;
  ok = ok && ::PQresultStatus(copy) == PGRES_COPY_IN;
  ::PQclear(copy);
  std::string line;
  for (std::int64_t n = 0; ok && n < rows; ++n) {
    const UnitRecord row = unit(n);
    line.clear();
    for (const records::Column& column : records::Columns()) {
      if (!line.empty()) line += '\t';
      AddCopied(line, column.text ? row.*column.text : std::to_string(row.*column.number));
    }
    line += '\n';
    ok = ::PQputCopyData(connection, line.data(), static_cast<int>(line.size())) == 1;
  }
  ok = ok && ::PQputCopyEnd(connection, nullptr) == 1;
  PGresult* copied = ::PQgetResult(connection);
  ok = ok && ::PQresultStatus(copied) == PGRES_COMMAND_OK;
  ::PQclear(copied);
  while (PGresult* rest = ::PQgetResult(connection)) ::PQclear(rest);
  ok = ok && schema.Exec("VACUUM ANALYZE units");
  const auto upgrade = std::chrono::steady_clock::now();
  if (ok) {
    if (const Result<> upgraded =
            records::EnsureSchema(schema, "the bench's server", records::Placeholder::Dollar);
        !upgraded) {
      std::cerr << upgraded.Reason() << "\n";
      ok = false;
    }
  }
  ok = ok && schema.Exec("VACUUM ANALYZE");
  if (ok) {
    std::printf("upgraded from schema %d to %d in %.1f s\n", OldSchema, records::SchemaVersion,
                SecondsSince(upgrade));
  } else {
    std::cerr << ::PQerrorMessage(connection) << "\n";
  }
  ::PQfinish(connection);
  return ok;
}
