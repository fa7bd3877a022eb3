#include "services/store/PostgresStore.h"

#include <libpq-fe.h>

#include <charconv>
#include <functional>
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

struct PgResultDeleter {
  void operator()(PGresult* result) const { ::PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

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

std::int64_t Number(const PGresult* result, int row, int index) {
  const char* value = ::PQgetvalue(result, row, index);
  std::int64_t number = 0;
  std::from_chars(value, value + ::PQgetlength(result, row, index), number);
  return number;
}

std::string Text(const PGresult* result, int row, int index) {
  return {::PQgetvalue(result, row, index),
          static_cast<std::size_t>(::PQgetlength(result, row, index))};
}

UnitRecord Row(const PGresult* result, int row) {
  UnitRecord record;
  int index = 0;
  for (const Column& column : Columns()) {
    if (column.text) {
      record.*column.text = Text(result, row, index);
    } else {
      record.*column.number = Number(result, row, index);
    }
    ++index;
  }
  return record;
}

std::vector<UnitRecord> Rows(const PGresult* result) {
  std::vector<UnitRecord> rows;
  for (int row = 0; row < ::PQntuples(result); ++row) rows.push_back(Row(result, row));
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

  // Why the store cannot be used: the server cannot be reached, or something else went wrong.
  struct NotReady {
    std::string reason;
    bool unreachable = false;
  };

  // Connects when not connected and sets the schema up (or, to read, looks at it).
  Result<std::monostate, NotReady> Connect();
  PutResult Put(const UnitRecord& record, const std::string& writer) override;
  Result<std::vector<OpenUnit>> OpenUnits() override;
  Result<> MarkInterrupted(const std::vector<std::string>& ids) override;
  Result<std::vector<UnitRecord>> List(const RecordFilter& filter) override;
  Result<> Each(const RecordFilter& filter,
                const std::function<void(const UnitRecord&)>& row) override;
  Result<std::vector<RecordGroup>> Summarize(const RecordFilter& filter) override;
  Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) override;
  std::string Shown() const override { return "the record server " + shown_; }
  std::string Identity() const override { return "postgresql:" + address_.Identity(); }

 private:
  // The rows of a query of three texts and three numbers, summed by the server.
  template <class Sum>
  Result<std::vector<Sum>> Sums(const Query& query);
  Result<> BeginExclusive() override {
    if (Result<> begun = Run("BEGIN", {}); !begun) return begun;
    return Run("SELECT pg_advisory_xact_lock($1)", {{std::to_string(SchemaLockKey), BigintType}});
  }
  Result<> Exec(const std::string& sql) override { return Run(sql, {}); }
  Result<> SetVersion(int version) override {
    if (Result<> cleared = Run("DELETE FROM kav_schema", {}); !cleared) return cleared;
    return Run("INSERT INTO kav_schema (version) VALUES ($1)",
               {{std::to_string(version), IntegerType}});
  }
  Result<int> ReadVersion() override {
    const Result<PgResult> result = Fetch("SELECT coalesce(max(version), 0) FROM kav_schema", {});
    if (!result) return result.WhyNot();
    const char* value = ::PQgetvalue(result->get(), 0, 0);
    int version = 0;
    std::from_chars(value, value + std::char_traits<char>::length(value), version);
    return version;
  }
  // A rollback that fails leaves nothing to undo.
  void Rollback() override { static_cast<void>(Run("ROLLBACK", {})); }

  // What libpq or the server said, on one line and without a password.
  std::string Said(const std::string& message) const { return address_.Redacted(OneLine(message)); }
  // The rows a statement gave.
  Result<PgResult> Fetch(const std::string& sql, const std::vector<Parameter>& parameters);
  // The rows of `query`, its values as text parameters.
  Result<PgResult> Fetch(const Query& query);
  // The rows of `query`, each handed to `row` as the server sends it.
  Result<> Stream(const Query& query, const std::function<void(const PGresult*)>& row);
  Result<> Run(const std::string& sql, const std::vector<Parameter>& parameters);
  bool Lost() const { return connection_ == nullptr || ::PQstatus(connection_) != CONNECTION_OK; }
  // Connects; refused when the server cannot be used.
  Result<> Usable();
  // Ends a transaction begun for a write: commits when `done`, else rolls back and says why.
  Result<> Finish(Result<> done, const std::string& doing);
  std::string Unreachable(const std::string& reason) const {
    return "the record server " + shown_ + " cannot be reached (" + reason + ")";
  }

  ServerAddress address_;
  std::string shown_;
  StoreUse use_;
  PGconn* connection_ = nullptr;
  bool schemaReady_ = false;
  // The schema of a database read as it is: one of schema 2 has no leases.
  int version_ = SchemaVersion;
  // Read before any kavflash made the schema there.
  bool empty_ = false;
  // The SQLSTATE of the last statement, empty when it succeeded or had none.
  std::string failedState_;
};

// Data exceptions, integrity constraint violations and program limits (an index entry too
// large): what one row brings about, which no other try of it changes.
bool RowRefusedState(const std::string& state) {
  return state.starts_with("22") || state.starts_with("23") || state.starts_with("54");
}

Result<PgResult> PostgresStore::Fetch(const Query& query) {
  std::vector<Parameter> parameters;
  for (const std::string& value : query.values) parameters.push_back({value});
  return Fetch(query.sql, parameters);
}

Result<PgResult> PostgresStore::Fetch(const std::string& sql,
                                      const std::vector<Parameter>& parameters) {
  std::vector<Oid> types;
  std::vector<const char*> values;
  for (const Parameter& parameter : parameters) {
    types.push_back(parameter.type);
    values.push_back(parameter.value.c_str());
  }
  PgResult result(::PQexecParams(connection_, sql.c_str(), static_cast<int>(parameters.size()),
                                 types.data(), values.data(), nullptr, nullptr, 0));
  const ExecStatusType status = result ? ::PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  const char* state = result ? ::PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  failedState_ = state ? state : "";
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const std::string message =
      result ? ::PQresultErrorMessage(result.get()) : ::PQerrorMessage(connection_);
  return Refused(Said(message));
}

Result<> PostgresStore::Stream(const Query& query,
                               const std::function<void(const PGresult*)>& row) {
  std::vector<const char*> values;
  for (const std::string& value : query.values) values.push_back(value.c_str());
  const std::vector<Oid> types(values.size(), TextType);
  if (::PQsendQueryParams(connection_, query.sql.c_str(), static_cast<int>(values.size()),
                          types.data(), values.data(), nullptr, nullptr, 0) == 0 ||
      ::PQsetSingleRowMode(connection_) == 0) {
    return Refused(OneLine(::PQerrorMessage(connection_)));
  }
  // Every result is taken, an error's too, so that the connection is ready for the next.
  std::string problem;
  while (const PgResult result{::PQgetResult(connection_)}) {
    const ExecStatusType status = ::PQresultStatus(result.get());
    if (status == PGRES_SINGLE_TUPLE && problem.empty()) {
      row(result.get());
    } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && problem.empty()) {
      problem = OneLine(::PQresultErrorMessage(result.get()));
    }
  }
  if (!problem.empty()) return Refused(problem);
  return {};
}

Result<> PostgresStore::Run(const std::string& sql, const std::vector<Parameter>& parameters) {
  if (const Result<PgResult> ran = Fetch(sql, parameters); !ran) return ran.WhyNot();
  return {};
}

Result<std::monostate, PostgresStore::NotReady> PostgresStore::Connect() {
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
      return NotReady{connection_ ? Said(::PQerrorMessage(connection_)) : "out of memory", true};
    }
  }
  if (!schemaReady_) {
    const std::string what = "the record database " + shown_;
    // Rows hold any text, Japanese among it, which only UTF8 of the server's encodings holds
    // whole; reading converts every other encoding's texts.
    const char* encoding = ::PQparameterStatus(connection_, "server_encoding");
    if (use_ != StoreUse::Read && (encoding == nullptr || std::string_view(encoding) != "UTF8")) {
      return NotReady{what + " is in the encoding " + (encoding ? encoding : "unknown") +
                          ", which cannot hold every text of a record: kavflash writes to a "
                          "database in UTF8 (CREATE DATABASE ... ENCODING 'UTF8')",
                      false};
    }
    int version = SchemaVersion;
    const auto look = [&]() -> Result<> {
      // A database that no kavflash has written to yet holds no rows.
      const Result<int> read = ReadVersion();
      if (!read) {
        empty_ = true;
        return {};
      }
      version = *read;
      if (version <= SchemaVersion) return {};
      return Refused(NewerSchema(what, version));
    };
    if (const Result<> ready = use_ == StoreUse::Read ? look() : EnsureSchema(*this, what);
        !ready) {
      return NotReady{ready.Reason(), Lost()};
    }
    version_ = version;
    schemaReady_ = true;
  }
  return {};
}

Result<> PostgresStore::Usable() {
  const Result<std::monostate, NotReady> connected = Connect();
  if (connected) return {};
  const NotReady& why = connected.WhyNot();
  return Refused(why.unreachable ? Unreachable(why.reason) : why.reason);
}

Result<> PostgresStore::Finish(Result<> done, const std::string& doing) {
  if (done) done = Run("COMMIT", {});
  if (done) return {};
  if (!Lost()) Rollback();
  return Refused(Lost()
                     ? Unreachable(done.Reason())
                     : "the record server " + shown_ + " cannot " + doing + ": " + done.Reason());
}

PutResult PostgresStore::Put(const UnitRecord& record, const std::string& writer) {
  if (const Result<> usable = Usable(); !usable) return PutRefusal{usable.Reason()};
  const UnitRecord safe = SafeRecord(record);
  const auto write = [&]() -> Result<> {
    if (Result<> begun = Run("BEGIN", {}); !begun) return begun;
    const Result<PgResult> found =
        Fetch(OutcomeOfSql(Placeholder::Dollar) + " FOR UPDATE", {{safe.id}});
    if (!found) return found.WhyNot();
    if (::PQntuples(found->get()) > 0) {
      UnitRecord stored;
      stored.outcome = ::PQgetvalue(found->get(), 0, 0);
      if (!Supersedes(safe, stored)) return {};
    }
    if (Result<> upserted = Run(UpsertSql(Placeholder::Dollar), RecordParameters(safe));
        !upserted) {
      return upserted;
    }
    if (safe.outcome == UnitOutcomeName(UnitOutcome::InProgress)) {
      return Run(LeaseSql(Placeholder::Dollar),
                 {{safe.id}, {SafeText(writer)}, {std::to_string(LeaseMs), BigintType}});
    }
    return Run(DropLeaseSql(Placeholder::Dollar), {{safe.id}});
  };
  const Result<> written = write();
  const bool rowRefused = !written && !Lost() && RowRefusedState(failedState_);
  if (const Result<> finished = Finish(written, "store the record"); !finished) {
    return PutRefusal{finished.Reason(), rowRefused};
  }
  return {};
}

Result<std::vector<OpenUnit>> PostgresStore::OpenUnits() {
  if (const Result<> usable = Usable(); !usable) return usable.WhyNot();
  if (empty_) return std::vector<OpenUnit>{};
  const Result<PgResult> result = Fetch(OpenUnitsSql(Placeholder::Dollar, version_),
                                        {{std::string(UnitOutcomeName(UnitOutcome::InProgress))}});
  if (!result) {
    return Refused("the record server " + shown_ +
                   " cannot list units in progress: " + result.Reason());
  }
  const std::vector<UnitRecord> rows = Rows(result->get());
  const int writerColumn = static_cast<int>(Columns().size());
  std::vector<OpenUnit> units;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    units.push_back({rows[static_cast<std::size_t>(row)],
                     ::PQgetvalue(result->get(), row, writerColumn),
                     std::string_view(::PQgetvalue(result->get(), row, writerColumn + 1)) == "1"});
  }
  return units;
}

Result<> PostgresStore::MarkInterrupted(const std::vector<std::string>& ids) {
  if (Result<> usable = Usable(); !usable) return usable;
  const std::string inProgress(UnitOutcomeName(UnitOutcome::InProgress));
  const std::string interrupted(UnitOutcomeName(UnitOutcome::Interrupted));
  const auto mark = [&]() -> Result<> {
    if (Result<> begun = Run("BEGIN", {}); !begun) return begun;
    for (const std::string& id : ids) {
      if (Result<> marked = Run(MarkSql(Placeholder::Dollar), {{interrupted}, {id}, {inProgress}});
          !marked) {
        return marked;
      }
      if (Result<> dropped = Run(DropLeaseSql(Placeholder::Dollar), {{id}}); !dropped) {
        return dropped;
      }
    }
    return {};
  };
  return Finish(mark(), "mark interrupted units");
}

Result<std::vector<UnitRecord>> PostgresStore::List(const RecordFilter& filter) {
  if (const Result<> usable = Usable(); !usable) return usable.WhyNot();
  if (empty_) return std::vector<UnitRecord>{};
  const Result<PgResult> result = Fetch(ListQuery(filter, Placeholder::Dollar, version_));
  if (!result) {
    return Refused("the record server " + shown_ + " cannot list records: " + result.Reason());
  }
  return Rows(result->get());
}

Result<> PostgresStore::Each(const RecordFilter& filter,
                             const std::function<void(const UnitRecord&)>& row) {
  if (const Result<> usable = Usable(); !usable) return usable;
  if (empty_) return {};
  const Result<> streamed = Stream(ListQuery(filter, Placeholder::Dollar, version_),
                                   [&](const PGresult* result) { row(Row(result, 0)); });
  if (!streamed) {
    return Refused("the record server " + shown_ + " cannot list records: " + streamed.Reason());
  }
  return {};
}

template <class Sum>
Result<std::vector<Sum>> PostgresStore::Sums(const Query& query) {
  if (const Result<> usable = Usable(); !usable) return usable.WhyNot();
  if (empty_) return std::vector<Sum>{};
  const Result<PgResult> result = Fetch(query);
  if (!result) {
    return Refused("the record server " + shown_ + " cannot sum records: " + result.Reason());
  }
  std::vector<Sum> sums;
  for (int row = 0; row < ::PQntuples(result->get()); ++row) {
    sums.push_back({Text(result->get(), row, 0), Text(result->get(), row, 1),
                    Text(result->get(), row, 2), Number(result->get(), row, 3),
                    Number(result->get(), row, 4), Number(result->get(), row, 5)});
  }
  return sums;
}

Result<std::vector<RecordGroup>> PostgresStore::Summarize(const RecordFilter& filter) {
  return Sums<RecordGroup>(SummarizeQuery(filter, Placeholder::Dollar, version_));
}

Result<std::vector<UnitYield>> PostgresStore::SummarizeUnits(const RecordFilter& filter) {
  return Sums<UnitYield>(UnitYieldQuery(filter, Placeholder::Dollar, version_));
}

}  // namespace

Result<std::unique_ptr<RecordStore>> OpenPostgresStore(const std::string& url, StoreUse use) {
  const Result<ServerAddress> address = ServerAddress::Parse(url);
  if (!address) return address.WhyNot();
  auto store = std::make_unique<PostgresStore>(*address, use);
  // A server that may be away may as well hang: the first write connects, off the runs' way.
  if (use == StoreUse::WriteUnreachable) return std::unique_ptr<RecordStore>(std::move(store));
  if (const Result<std::monostate, PostgresStore::NotReady> connected = store->Connect();
      !connected) {
    const PostgresStore::NotReady& why = connected.WhyNot();
    return Refused(why.unreachable ? "the record server " + address->Shown() +
                                         " cannot be reached: " + why.reason
                                   : why.reason);
  }
  return std::unique_ptr<RecordStore>(std::move(store));
}

}  // namespace records
