#include "services/store/PostgresStore.h"

#include <libpq-fe.h>

#include <charconv>
#include <string_view>

#include "services/store/Schema.h"
#include "services/store/ServerAddress.h"
#include "services/store/UnitOutcome.h"

namespace records {

namespace {

// PostgreSQL's type numbers for the parameters we bind.
constexpr Oid TextType = 25;
constexpr Oid IntegerType = 23;
constexpr Oid BigintType = 20;

// Held while a store creates or upgrades the schema, so that two benches starting at once
// do not both build it.
constexpr std::int64_t SchemaLockKey = 0x4b4156'5245'43;  // "KAVREC"

struct Parameter {
  std::string value;
  Oid type = TextType;
};

struct ResultDeleter {
  void operator()(PGresult* result) const { ::PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

void IgnoreNotice(void*, const char*) {}

// libpq's messages run over several lines; a problem is one.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    const bool space = c == '\n' || c == '\t' || c == '\r' || c == ' ';
    if (!space) {
      line += c;
    } else if (!line.empty() && line.back() != ' ') {
      line += ' ';
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::vector<Parameter> RecordParameters(const UnitRecord& record) {
  std::vector<Parameter> parameters;
  for (const Column& column : Columns()) {
    if (column.text) {
      parameters.push_back({record.*column.text, TextType});
    } else {
      parameters.push_back({std::to_string(record.*column.number), BigintType});
    }
  }
  return parameters;
}

std::vector<UnitRecord> Rows(const PGresult* result) {
  std::vector<UnitRecord> rows;
  for (int row = 0; row < ::PQntuples(result); ++row) {
    UnitRecord record;
    int index = 0;
    for (const Column& column : Columns()) {
      const char* value = ::PQgetvalue(result, row, index);
      const std::size_t size = static_cast<std::size_t>(::PQgetlength(result, row, index));
      if (column.text) {
        record.*column.text = std::string(value, size);
      } else {
        std::from_chars(value, value + size, record.*column.number);
      }
      ++index;
    }
    rows.push_back(std::move(record));
  }
  return rows;
}

class PostgresStore final : public RecordStore, private SchemaConnection {
 public:
  PostgresStore(const ServerAddress& address, StoreUse use)
      : address_(address), shown_(address.Shown()), use_(use) {}
  ~PostgresStore() override {
    if (connection_) ::PQfinish(connection_);
  }
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  enum class State { Ready, Unreachable, Failed };

  // Connects when not connected and sets the schema up (or, to read, looks at it); `reason`
  // says why the server cannot be reached, `problem` what else went wrong.
  State Connect(std::string& reason, std::string& problem);
  bool Put(const UnitRecord& record, const std::string& writer, std::string& problem) override;
  bool OpenUnits(std::vector<OpenUnit>& units, std::string& problem) override;
  bool MarkInterrupted(const std::vector<std::string>& ids, std::string& problem) override;
  bool List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
            std::string& problem) override;
  std::string Shown() const override { return "the record server " + shown_; }
  std::string Identity() const override { return "postgresql:" + address_.Identity(); }

 private:
  bool BeginExclusive(std::string& problem) override {
    return Run("BEGIN", {}, nullptr, problem) &&
           Run("SELECT pg_advisory_xact_lock($1)", {{std::to_string(SchemaLockKey), BigintType}},
               nullptr, problem);
  }
  bool Exec(const std::string& sql, std::string& problem) override {
    return Run(sql, {}, nullptr, problem);
  }
  bool SetVersion(int version, std::string& problem) override {
    return Run("DELETE FROM kav_schema", {}, nullptr, problem) &&
           Run("INSERT INTO kav_schema (version) VALUES ($1)",
               {{std::to_string(version), IntegerType}}, nullptr, problem);
  }
  bool ReadVersion(int& version, std::string& problem) override {
    Result result;
    if (!Run("SELECT coalesce(max(version), 0) FROM kav_schema", {}, &result, problem)) {
      return false;
    }
    const char* value = ::PQgetvalue(result.get(), 0, 0);
    std::from_chars(value, value + std::char_traits<char>::length(value), version);
    return true;
  }
  void Rollback() override {
    std::string ignored;
    Run("ROLLBACK", {}, nullptr, ignored);
  }

  bool Run(const std::string& sql, const std::vector<Parameter>& parameters, Result* out,
           std::string& problem);
  bool Lost() const { return connection_ == nullptr || ::PQstatus(connection_) != CONNECTION_OK; }
  // Connects; false with `problem` when the server cannot be used.
  bool Usable(std::string& problem);
  // Ends a transaction begun for a write: commits when `ok`, else rolls back and says why.
  bool Finish(bool ok, const std::string& doing, std::string& problem);
  std::string Unreachable(const std::string& reason) const {
    return "the record server " + shown_ + " cannot be reached (" + reason + ")";
  }

  ServerAddress address_;
  std::string shown_;
  StoreUse use_;
  PGconn* connection_ = nullptr;
  bool schemaReady_ = false;
  // A database of schema 2, read as it is, has no leases.
  bool leases_ = true;
  // Read before any kavflash made the schema there.
  bool empty_ = false;
};

bool PostgresStore::Run(const std::string& sql, const std::vector<Parameter>& parameters,
                        Result* out, std::string& problem) {
  std::vector<Oid> types;
  std::vector<const char*> values;
  for (const Parameter& parameter : parameters) {
    types.push_back(parameter.type);
    values.push_back(parameter.value.c_str());
  }
  Result result(::PQexecParams(connection_, sql.c_str(), static_cast<int>(parameters.size()),
                               types.data(), values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = result ? ::PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
    if (out) *out = std::move(result);
    return true;
  }
  const std::string message =
      result ? ::PQresultErrorMessage(result.get()) : ::PQerrorMessage(connection_);
  problem = OneLine(message);
  return false;
}

PostgresStore::State PostgresStore::Connect(std::string& reason, std::string& problem) {
  if (Lost()) {
    schemaReady_ = false;
    if (connection_) {
      ::PQreset(connection_);
    } else {
      std::vector<const char*> keywords;
      std::vector<const char*> values;
      const auto parameters = address_.ConnectionParameters();
      for (const auto& [keyword, value] : parameters) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
      }
      keywords.push_back(nullptr);
      values.push_back(nullptr);
      connection_ = ::PQconnectdbParams(keywords.data(), values.data(), 0);
      // The server's notices ("already exists, skipping") are not for the operator.
      if (connection_) ::PQsetNoticeProcessor(connection_, IgnoreNotice, nullptr);
    }
    if (Lost()) {
      reason = connection_ ? OneLine(::PQerrorMessage(connection_)) : "out of memory";
      return State::Unreachable;
    }
  }
  if (!schemaReady_) {
    const std::string what = "the record database " + shown_;
    int version = SchemaVersion;
    const auto look = [&] {
      std::string missing;
      // A database that no kavflash has written to yet holds no rows.
      if (!ReadVersion(version, missing)) {
        empty_ = true;
        return true;
      }
      if (version <= SchemaVersion) return true;
      problem = NewerSchema(what, version);
      return false;
    };
    if (!(use_ == StoreUse::Read ? look() : EnsureSchema(*this, what, problem))) {
      if (!Lost()) return State::Failed;
      reason = problem;
      return State::Unreachable;
    }
    leases_ = version >= SchemaVersion;
    schemaReady_ = true;
  }
  return State::Ready;
}

bool PostgresStore::Usable(std::string& problem) {
  std::string reason;
  const State state = Connect(reason, problem);
  if (state == State::Unreachable) problem = Unreachable(reason);
  return state == State::Ready;
}

bool PostgresStore::Finish(bool ok, const std::string& doing, std::string& problem) {
  if (ok && Run("COMMIT", {}, nullptr, problem)) return true;
  if (!Lost()) Rollback();
  problem = Lost() ? Unreachable(problem)
                   : "the record server " + shown_ + " cannot " + doing + ": " + problem;
  return false;
}

bool PostgresStore::Put(const UnitRecord& record, const std::string& writer, std::string& problem) {
  if (!Usable(problem)) return false;
  const UnitRecord safe = SafeRecord(record);
  Result found;
  bool ok = Run("BEGIN", {}, nullptr, problem) &&
            Run(OutcomeOfSql(Placeholder::Dollar) + " FOR UPDATE", {{safe.id}}, &found, problem);
  if (ok && ::PQntuples(found.get()) > 0) {
    UnitRecord stored;
    stored.outcome = ::PQgetvalue(found.get(), 0, 0);
    if (!Supersedes(safe, stored)) return Finish(true, "store the record", problem);
  }
  ok = ok && Run(UpsertSql(Placeholder::Dollar), RecordParameters(safe), nullptr, problem);
  if (safe.outcome == UnitOutcomeName(UnitOutcome::InProgress)) {
    ok = ok && Run(LeaseSql(Placeholder::Dollar),
                   {{safe.id}, {SafeText(writer)}, {std::to_string(LeaseMs), BigintType}}, nullptr,
                   problem);
  } else {
    ok = ok && Run(DropLeaseSql(Placeholder::Dollar), {{safe.id}}, nullptr, problem);
  }
  return Finish(ok, "store the record", problem);
}

bool PostgresStore::OpenUnits(std::vector<OpenUnit>& units, std::string& problem) {
  if (!Usable(problem)) return false;
  if (empty_) return true;
  Result result;
  if (!Run(OpenUnitsSql(Placeholder::Dollar, leases_),
           {{std::string(UnitOutcomeName(UnitOutcome::InProgress))}}, &result, problem)) {
    problem = "the record server " + shown_ + " cannot list units in progress: " + problem;
    return false;
  }
  const std::vector<UnitRecord> rows = Rows(result.get());
  const int writerColumn = static_cast<int>(Columns().size());
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    units.push_back({rows[static_cast<std::size_t>(row)],
                     ::PQgetvalue(result.get(), row, writerColumn),
                     std::string_view(::PQgetvalue(result.get(), row, writerColumn + 1)) == "1"});
  }
  return true;
}

bool PostgresStore::MarkInterrupted(const std::vector<std::string>& ids, std::string& problem) {
  if (!Usable(problem)) return false;
  const std::string inProgress(UnitOutcomeName(UnitOutcome::InProgress));
  const std::string interrupted(UnitOutcomeName(UnitOutcome::Interrupted));
  bool ok = Run("BEGIN", {}, nullptr, problem);
  for (const std::string& id : ids) {
    ok = ok &&
         Run(MarkSql(Placeholder::Dollar), {{interrupted}, {id}, {inProgress}}, nullptr, problem) &&
         Run(DropLeaseSql(Placeholder::Dollar), {{id}}, nullptr, problem);
  }
  return Finish(ok, "mark interrupted units", problem);
}

bool PostgresStore::List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
                         std::string& problem) {
  if (!Usable(problem)) return false;
  if (empty_) return true;
  const Query query = ListQuery(filter, Placeholder::Dollar);
  std::vector<Parameter> parameters;
  for (const std::string& value : query.values) parameters.push_back({value});
  Result result;
  if (!Run(query.sql, parameters, &result, problem)) {
    problem = "the record server " + shown_ + " cannot list records: " + problem;
    return false;
  }
  const std::vector<UnitRecord> found = Rows(result.get());
  rows.insert(rows.end(), found.begin(), found.end());
  return true;
}

}  // namespace

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url, StoreUse use,
                                               std::string& problem) {
  const std::optional<ServerAddress> address = ServerAddress::Parse(url, problem);
  if (!address) return nullptr;
  auto store = std::make_unique<PostgresStore>(*address, use);
  // A server that may be away may as well hang: the first write connects, off the runs' way.
  if (use == StoreUse::WriteUnreachable) return store;
  std::string reason;
  switch (store->Connect(reason, problem)) {
    case PostgresStore::State::Failed:
      return nullptr;
    case PostgresStore::State::Unreachable:
      problem = "the record server " + address->Shown() + " cannot be reached: " + reason;
      return nullptr;
    case PostgresStore::State::Ready:
      break;
  }
  return store;
}

}  // namespace records
