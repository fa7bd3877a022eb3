#include "services/store/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

#include "platform/host/SocketWait.h"
#include "services/store/Figures.h"
#include "services/store/Schema.h"
#include "services/store/ServerAddress.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"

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

// A span of time as a person reads it: "5 s", "300 ms".
std::string Span(std::chrono::milliseconds span) {
  if (span.count() % 1000 == 0) return std::to_string(span.count() / 1000) + " s";
  return std::to_string(span.count()) + " ms";
}

// What a refused login said, told verbosely ("FATAL:  28P01: password ...", a LOCATION line):
// the SQLSTATE after the first severity, taken out of `message` with the LOCATION lines, or
// empty when there is none (libpq's own words).
std::string TakeState(std::string& message) {
  for (std::size_t at = message.find("\nLOCATION:"); at != std::string::npos;
       at = message.find("\nLOCATION:", at)) {
    const std::size_t end = message.find('\n', at + 1);
    message.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  const std::size_t severity = message.find(":  ");
  if (severity == std::string::npos || severity + 10 > message.size()) return {};
  const std::string state = message.substr(severity + 3, 5);
  const bool coded = std::all_of(state.begin(), state.end(), [](unsigned char c) {
    return std::isdigit(c) || std::isupper(c);
  });
  if (!coded || message.compare(severity + 8, 2, ": ") != 0) return {};
  message.erase(severity + 3, 7);
  return state;
}

// What the server `said` of a statement it refused, and what the operator may do about it
// when it was for its user's rights or a lock.
std::string WithAdvice(const std::string& said, const std::string& state) {
  if (state == "42501") {
    return Message(
        "{1}; the record server's user lacks that right: GRANT it, or name a user that "
        "has it",
        {said});
  }
  if (state == "55P03") {
    return Message(
        "{1}; another session holds the lock that the records' schema is set up under: try "
        "again once it is done",
        {said});
  }
  return said;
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
  PostgresStore(const ServerAddress& address, StoreUse use, std::chrono::milliseconds waitAtMost)
      : address_(address), shown_(address.Shown()), use_(use), waitAtMost_(waitAtMost) {}
  ~PostgresStore() override { Drop(); }
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  // Why the store cannot be used: the server cannot be reached (or does not answer), or
  // something else went wrong.
  struct NotReady {
    std::string reason;
    bool unreachable = false;
  };
  // That the server is away, and why: after a colon (libpq's words) or in brackets.
  std::string Away(const std::string& reason, bool bracketed) const {
    if (hung_) {
      return bracketed ? Message("the record server {1} does not answer ({2})", {shown_, reason})
                       : Message("the record server {1} does not answer: {2}", {shown_, reason});
    }
    return bracketed ? Message("the record server {1} cannot be reached ({2})", {shown_, reason})
                     : Message("the record server {1} cannot be reached: {2}", {shown_, reason});
  }

  // Connects when not connected and sets the schema up (or, to read, looks at it).
  Result<std::monostate, NotReady> Connect();
  PutResult Put(const UnitRecord& record, const std::string& writer) override;
  PutResult PutAll(const std::vector<UnitRecord>& rows, const std::string& writer) override;
  PutResult PutAllOnce(const std::vector<UnitRecord>& rows, const std::string& writer);
  // The statements of `rows` that change the store (their upserts and leases), as the
  // stored outcomes in `stored` have them, which they change.
  std::vector<std::pair<std::string, std::vector<Parameter>>> Changes(
      const std::vector<UnitRecord>& rows, const std::string& writer,
      std::map<std::string, std::string>& stored) const;
  // Runs `statements` one after another without waiting for each: in one round trip.
  // Refused by the first that fails, whose SQLSTATE is kept.
  Result<> Pipeline(const std::vector<std::pair<std::string, std::vector<Parameter>>>& statements);
  Result<std::vector<OpenUnit>> OpenUnits() override;
  Result<std::vector<OpenUnit>> OpenUnitsOnce();
  Result<> MarkInterrupted(const std::vector<std::string>& ids) override;
  Result<> MarkInterruptedOnce(const std::vector<std::string>& ids);
  Result<std::vector<UnitRecord>> List(const RecordFilter& filter) override;
  Result<std::vector<UnitRecord>> ListOnce(const RecordFilter& filter);
  Result<> Each(const RecordFilter& filter,
                const std::function<void(const UnitRecord&)>& row) override;
  Result<std::vector<RecordTally>> Tally(const RecordFilter& filter) override;
  Result<std::vector<QuarterTally>> TallyQuarters(const RecordFilter& filter) override;
  Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) override;
  std::string Shown() const override { return Message("the record server {1}", {shown_}); }
  std::string Identity() const override { return "postgresql:" + address_.Identity(); }

 private:
  // The figures `read` gives of the server's rows, every query's values as text.
  template <class Row>
  Result<std::vector<Row>> Figures(
      const std::function<Result<std::vector<Row>>(int version, const RunQuery& run)>& read);
  Result<> BeginExclusive() override {
    if (Result<> begun = Run("BEGIN", {}); !begun) return begun;
    // The server gives the lock up first and says so, and no session of ours waits on there.
    const std::string giveUp = std::to_string(waitAtMost_.count() / 2);
    if (Result<> bounded = Run("SET LOCAL lock_timeout = " + giveUp, {}); !bounded) return bounded;
    return Run("SELECT pg_advisory_xact_lock($1)", {{std::to_string(SchemaLockKey), BigintType}});
  }
  Result<> Exec(const std::string& sql) override { return Run(sql, {}); }
  // A server busy upgrading many rows under the schema's lock cannot be told from one that
  // hangs: its steps are waited for as long as they take, once in the store's life.
  Result<> ExecStep(const std::string& sql) override {
    waitingLong_ = true;
    Result<> done = Run(sql, {});
    waitingLong_ = false;
    return done;
  }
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
  // Takes the results of the statement sent, each handed to `each`, while the server
  // answers within the bound; refused, the connection dropped, when it does not, or lost.
  // In a pipeline, those of every statement up to its sync.
  Result<> Receive(const std::function<void(PgResult)>& each, bool pipeline = false);
  // Connects anew, within the bound.
  Result<std::monostate, NotReady> Reconnect();
  // Ends the connection, whatever it was doing.
  void Drop() {
    if (connection_) ::PQfinish(connection_);
    connection_ = nullptr;
    schemaReady_ = false;
  }
  // What `call` gives, once more on a new connection when the one it began on was lost
  // meanwhile: a server closes idle sessions, which is no reason to say it cannot be reached.
  // Not when the call has handed rows out already (`handedOut`).
  template <typename Call>
  auto Again(Call call, const bool* handedOut = nullptr) {
    const bool connected = !Lost();
    auto answer = call();
    if (!answer && connected && Lost() && !hung_ && !(handedOut && *handedOut)) answer = call();
    return answer;
  }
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
  std::string Unreachable(const std::string& reason) const { return Away(reason, true); }

  ServerAddress address_;
  std::string shown_;
  StoreUse use_;
  std::chrono::milliseconds waitAtMost_;
  PGconn* connection_ = nullptr;
  // The last connection was dropped for a server that let the bound pass.
  bool hung_ = false;
  bool schemaReady_ = false;
  // The schema of a database read as it is: one of schema 2 has no leases.
  int version_ = SchemaVersion;
  // Read before any kavflash made the schema there.
  bool empty_ = false;
  // The statement sent is a step of an upgrade, waited for without the bound.
  bool waitingLong_ = false;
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
  failedState_.clear();
  if (Lost()) return Refused(Message("the connection is lost"));
  if (::PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(parameters.size()),
                          types.data(), values.data(), nullptr, nullptr, 0) == 0) {
    return Refused(Said(::PQerrorMessage(connection_)));
  }
  // As PQexec: the last result stands for the statement.
  PgResult result;
  if (const Result<> received = Receive([&](PgResult next) { result = std::move(next); });
      !received) {
    return received.WhyNot();
  }
  const ExecStatusType status = result ? ::PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  const char* state = result ? ::PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
  failedState_ = state ? state : "";
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return result;
  const std::string message =
      result ? ::PQresultErrorMessage(result.get()) : ::PQerrorMessage(connection_);
  return Refused(WithAdvice(Said(message), failedState_));
}

Result<> PostgresStore::Receive(const std::function<void(PgResult)>& each, bool pipeline) {
  auto until = std::chrono::steady_clock::now() + waitAtMost_;
  // The last call for a result gave none.
  bool none = false;
  for (;;) {
    const int flushed = ::PQflush(connection_);
    if (flushed == 0 && ::PQisBusy(connection_) == 0) {
      PgResult result(::PQgetResult(connection_));
      if (result) {
        none = false;
        // In a pipeline the sync ends every statement's results.
        const bool synced = ::PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC;
        each(std::move(result));
        if (synced) return {};
        // A long listing is bounded by each of its answers, not by the whole.
        until = std::chrono::steady_clock::now() + waitAtMost_;
        continue;
      }
      if (!pipeline) return {};
      // In a pipeline one call gives none between two statements' results; a second in a row
      // waits for the server, within the bound, rather than asking again at once.
      if (!std::exchange(none, true)) continue;
    }
    const bool answered =
        flushed >= 0 && host::AwaitSocket(::PQsocket(connection_), flushed == 1, until);
    if (!answered && flushed >= 0 && waitingLong_) {
      until = std::chrono::steady_clock::now() + waitAtMost_;
      continue;
    }
    if (!answered) {
      const bool lost = flushed < 0;
      if (!lost) hung_ = true;
      const std::string said = lost ? Said(::PQerrorMessage(connection_)) : "";
      Drop();
      return Refused(lost ? said : Message("nothing came within {1}", {Span(waitAtMost_)}));
    }
    if (::PQconsumeInput(connection_) == 0) {
      const std::string said = Said(::PQerrorMessage(connection_));
      Drop();
      return Refused(said);
    }
    none = false;
  }
}

Result<> PostgresStore::Stream(const Query& query,
                               const std::function<void(const PGresult*)>& row) {
  std::vector<const char*> values;
  for (const std::string& value : query.values) values.push_back(value.c_str());
  const std::vector<Oid> types(values.size(), TextType);
  if (Lost()) return Refused(Message("the connection is lost"));
  if (::PQsendQueryParams(connection_, query.sql.c_str(), static_cast<int>(values.size()),
                          types.data(), values.data(), nullptr, nullptr, 0) == 0 ||
      ::PQsetSingleRowMode(connection_) == 0) {
    return Refused(OneLine(::PQerrorMessage(connection_)));
  }
  // Every result is taken, an error's too, so that the connection is ready for the next.
  std::string problem;
  const Result<> received = Receive([&](PgResult result) {
    const ExecStatusType status = ::PQresultStatus(result.get());
    if (status == PGRES_SINGLE_TUPLE && problem.empty()) {
      row(result.get());
    } else if (status != PGRES_TUPLES_OK && status != PGRES_SINGLE_TUPLE && problem.empty()) {
      problem = OneLine(::PQresultErrorMessage(result.get()));
    }
  });
  if (!received) return received;
  if (!problem.empty()) return Refused(problem);
  return {};
}

Result<> PostgresStore::Run(const std::string& sql, const std::vector<Parameter>& parameters) {
  if (const Result<PgResult> ran = Fetch(sql, parameters); !ran) return ran.WhyNot();
  return {};
}

Result<std::monostate, PostgresStore::NotReady> PostgresStore::Connect() {
  if (Lost()) {
    if (Result<std::monostate, NotReady> connected = Reconnect(); !connected) return connected;
  }
  if (!schemaReady_) {
    const std::string what = Message("the record database {1}", {shown_});
    // Rows hold any text, Japanese among it, which only UTF8 of the server's encodings holds
    // whole; reading converts every other encoding's texts.
    const char* encoding = ::PQparameterStatus(connection_, "server_encoding");
    if (use_ != StoreUse::Read && (encoding == nullptr || std::string_view(encoding) != "UTF8")) {
      return NotReady{
          Message("{1} is in the encoding {2}, which cannot hold every text of a record: "
                  "kavflash writes to a database in UTF8 (CREATE DATABASE ... "
                  "ENCODING 'UTF8')",
                  {what, encoding ? encoding : "unknown"}),
          false};
    }
    // A reader's every statement runs in a transaction the server itself keeps from writing.
    if (use_ == StoreUse::Read) {
      if (const Result<> readOnly = Run("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY", {});
          !readOnly) {
        return NotReady{readOnly.Reason(), Lost()};
      }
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
    if (const Result<> ready =
            use_ == StoreUse::Read ? look() : EnsureSchema(*this, what, Placeholder::Dollar);
        !ready) {
      return NotReady{ready.Reason(), Lost()};
    }
    version_ = version;
    schemaReady_ = true;
  }
  return {};
}

Result<std::monostate, PostgresStore::NotReady> PostgresStore::Reconnect() {
  Drop();
  hung_ = false;
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  const auto parameters = address_.ConnectionParameters();
  for (const auto& [keyword, value] : parameters) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  connection_ = ::PQconnectStartParams(keywords.data(), values.data(), 0);
  if (connection_ == nullptr) return NotReady{"out of memory", true};
  // The server's notices ("already exists, skipping") are not for the operator.
  ::PQsetNoticeProcessor(connection_, IgnoreNotice, nullptr);
  // A refused login's SQLSTATE says what the operator may do about it.
  ::PQsetErrorVerbosity(connection_, PQERRORS_VERBOSE);
  const auto until = std::chrono::steady_clock::now() + waitAtMost_;
  PostgresPollingStatusType polled =
      ::PQstatus(connection_) == CONNECTION_BAD ? PGRES_POLLING_FAILED : PGRES_POLLING_WRITING;
  while (polled != PGRES_POLLING_OK) {
    if (polled == PGRES_POLLING_FAILED) {
      std::string said = ::PQerrorMessage(connection_);
      const std::string state = TakeState(said);
      said = Said(said);
      const bool needsPassword = ::PQconnectionNeedsPassword(connection_) != 0;
      Drop();
      if (needsPassword) {
        return NotReady{Message("the record server {1} asks for a password, which its address does "
                                "not give ({2}): give it there (postgresql://user:password@...) "
                                "or in the user's password file",
                                {shown_, said}),
                        false};
      }
      if (state == "28P01" || state == "28000") {
        return NotReady{Message("the record server {1} refused the login ({2}): check the user and "
                                "the password that its address gives",
                                {shown_, said}),
                        false};
      }
      if (state == "3D000") {
        return NotReady{Message("the record database {1} does not exist ({2}): create it (CREATE "
                                "DATABASE ... ENCODING 'UTF8') or name another",
                                {shown_, said}),
                        false};
      }
      return NotReady{said, true};
    }
    if (!host::AwaitSocket(::PQsocket(connection_), polled == PGRES_POLLING_WRITING, until)) {
      Drop();
      hung_ = true;
      return NotReady{Message("nothing came within {1}", {Span(waitAtMost_)}), true};
    }
    polled = ::PQconnectPoll(connection_);
  }
  ::PQsetErrorVerbosity(connection_, PQERRORS_DEFAULT);
  // Sending waits within the bound too.
  ::PQsetnonblocking(connection_, 1);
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
  return Refused(
      Lost() ? Unreachable(done.Reason())
             : Message("the record server {1} cannot {2}: {3}", {shown_, doing, done.Reason()}));
}

PutResult PostgresStore::Put(const UnitRecord& record, const std::string& writer) {
  return Again([&] { return PutAllOnce({record}, writer); });
}

PutResult PostgresStore::PutAll(const std::vector<UnitRecord>& rows, const std::string& writer) {
  return Again([&] { return PutAllOnce(rows, writer); });
}

std::vector<std::pair<std::string, std::vector<Parameter>>> PostgresStore::Changes(
    const std::vector<UnitRecord>& rows, const std::string& writer,
    std::map<std::string, std::string>& stored) const {
  std::vector<std::pair<std::string, std::vector<Parameter>>> changes;
  for (const UnitRecord& row : rows) {
    const UnitRecord safe = SafeRecord(row);
    if (const auto at = stored.find(safe.id); at != stored.end()) {
      UnitRecord older;
      older.outcome = at->second;
      if (!Supersedes(safe, older)) continue;
    }
    stored[safe.id] = safe.outcome;
    changes.emplace_back(UpsertSql(Placeholder::Dollar), RecordParameters(safe));
    if (safe.outcome == UnitOutcomeName(UnitOutcome::InProgress)) {
      changes.push_back({LeaseSql(Placeholder::Dollar),
                         {{safe.id}, {SafeText(writer)}, {std::to_string(LeaseMs), BigintType}}});
    } else {
      changes.push_back({DropLeaseSql(Placeholder::Dollar), {{safe.id}}});
    }
  }
  return changes;
}

PutResult PostgresStore::PutAllOnce(const std::vector<UnitRecord>& rows,
                                    const std::string& writer) {
  if (const Result<> usable = Usable(); !usable) return PutRefusal{usable.Reason()};
  const auto write = [&]() -> Result<> {
    if (Result<> begun = Run("BEGIN", {}); !begun) return begun;
    // The units' stored outcomes, all at once: an array of their ids.
    std::string ids = "{";
    for (const UnitRecord& row : rows) {
      ids += ids.size() > 1 ? ",\"" : "\"";
      for (const char c : SafeRecord(row).id) {
        if (c == '"' || c == '\\') ids += '\\';
        ids += c;
      }
      ids += '"';
    }
    ids += "}";
    const Result<PgResult> found =
        Fetch("SELECT id, outcome FROM units WHERE id = ANY($1::text[]) FOR UPDATE", {{ids}});
    if (!found) return found.WhyNot();
    std::map<std::string, std::string> stored;
    for (int row = 0; row < ::PQntuples(found->get()); ++row) {
      stored[Text(found->get(), row, 0)] = Text(found->get(), row, 1);
    }
    return Pipeline(Changes(rows, writer, stored));
  };
  const Result<> written = write();
  const bool rowRefused = !written && !Lost() && RowRefusedState(failedState_);
  if (const Result<> finished = Finish(
          written, rows.size() == 1 ? Message("store the record") : Message("store the records"));
      !finished) {
    return PutRefusal{finished.Reason(), rowRefused};
  }
  return {};
}

Result<> PostgresStore::Pipeline(
    const std::vector<std::pair<std::string, std::vector<Parameter>>>& statements) {
  failedState_.clear();
  if (statements.empty()) return {};
  if (::PQenterPipelineMode(connection_) == 0) return Refused(Said(::PQerrorMessage(connection_)));
  for (const auto& [sql, parameters] : statements) {
    std::vector<Oid> types;
    std::vector<const char*> values;
    for (const Parameter& parameter : parameters) {
      types.push_back(parameter.type);
      values.push_back(parameter.value.c_str());
    }
    if (::PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(parameters.size()),
                            types.data(), values.data(), nullptr, nullptr, 0) == 0) {
      const std::string said = Said(::PQerrorMessage(connection_));
      Drop();
      return Refused(said);
    }
  }
  if (::PQpipelineSync(connection_) == 0) {
    const std::string said = Said(::PQerrorMessage(connection_));
    Drop();
    return Refused(said);
  }
  std::string problem;
  const Result<> received = Receive(
      [&](PgResult result) {
        if (::PQresultStatus(result.get()) != PGRES_FATAL_ERROR || !problem.empty()) return;
        const char* state = ::PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
        failedState_ = state ? state : "";
        problem = WithAdvice(Said(::PQresultErrorMessage(result.get())), failedState_);
      },
      true);
  if (!received) return received;
  ::PQexitPipelineMode(connection_);
  if (!problem.empty()) return Refused(problem);
  return {};
}

Result<std::vector<OpenUnit>> PostgresStore::OpenUnits() {
  return Again([&] { return OpenUnitsOnce(); });
}

Result<std::vector<OpenUnit>> PostgresStore::OpenUnitsOnce() {
  if (const Result<> usable = Usable(); !usable) return usable.WhyNot();
  if (empty_) return std::vector<OpenUnit>{};
  const Result<PgResult> result = Fetch(OpenUnitsSql(Placeholder::Dollar, version_),
                                        {{std::string(UnitOutcomeName(UnitOutcome::InProgress))}});
  if (!result) {
    return Refused(Message("the record server {1} cannot {2}: {3}",
                           {shown_, Message("list units in progress"), result.Reason()}));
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
  return Again([&] { return MarkInterruptedOnce(ids); });
}

Result<> PostgresStore::MarkInterruptedOnce(const std::vector<std::string>& ids) {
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
  return Finish(mark(), Message("mark interrupted units"));
}

Result<std::vector<UnitRecord>> PostgresStore::List(const RecordFilter& filter) {
  return Again([&] { return ListOnce(filter); });
}

Result<std::vector<UnitRecord>> PostgresStore::ListOnce(const RecordFilter& filter) {
  if (const Result<> usable = Usable(); !usable) return usable.WhyNot();
  if (empty_) return std::vector<UnitRecord>{};
  const Result<PgResult> result = Fetch(ListQuery(filter, Placeholder::Dollar, version_));
  if (!result) {
    return Refused(Message("the record server {1} cannot {2}: {3}",
                           {shown_, Message("list records"), result.Reason()}));
  }
  return Rows(result->get());
}

Result<> PostgresStore::Each(const RecordFilter& filter,
                             const std::function<void(const UnitRecord&)>& row) {
  // Rows handed out are not handed out again.
  bool given = false;
  const auto each = [&] {
    if (const Result<> usable = Usable(); !usable) return usable;
    if (empty_) return Result<>{};
    return Stream(ListQuery(filter, Placeholder::Dollar, version_), [&](const PGresult* result) {
      given = true;
      row(Row(result, 0));
    });
  };
  const Result<> streamed = Again(each, &given);
  if (!streamed) {
    return Refused(Message("the record server {1} cannot {2}: {3}",
                           {shown_, Message("list records"), streamed.Reason()}));
  }
  return {};
}

template <class Row>
Result<std::vector<Row>> PostgresStore::Figures(
    const std::function<Result<std::vector<Row>>(int version, const RunQuery& run)>& read) {
  return Again([&]() -> Result<std::vector<Row>> {
    if (const Result<> usable = Usable(); !usable) return usable.WhyNot();
    if (empty_) return std::vector<Row>{};
    const Result<std::vector<Row>> rows = read(version_, [&](const Query& query) -> Result<Cells> {
      const Result<PgResult> result = Fetch(query);
      if (!result) return result.WhyNot();
      Cells cells;
      for (int row = 0; row < ::PQntuples(result->get()); ++row) {
        std::vector<std::string>& cell = cells.emplace_back();
        for (int i = 0; i < ::PQnfields(result->get()); ++i) {
          cell.push_back(Text(result->get(), row, i));
        }
      }
      return cells;
    });
    if (!rows) {
      return Refused(Message("the record server {1} cannot {2}: {3}",
                             {shown_, Message("sum records"), rows.Reason()}));
    }
    return rows;
  });
}

Result<std::vector<RecordTally>> PostgresStore::Tally(const RecordFilter& filter) {
  return Figures<RecordTally>([&](int version, const RunQuery& run) {
    return TallyRows(filter, Placeholder::Dollar, version, run);
  });
}

Result<std::vector<QuarterTally>> PostgresStore::TallyQuarters(const RecordFilter& filter) {
  return Figures<QuarterTally>([&](int version, const RunQuery& run) {
    return TallyQuarterRows(filter, Placeholder::Dollar, version, run);
  });
}

Result<std::vector<UnitYield>> PostgresStore::SummarizeUnits(const RecordFilter& filter) {
  return Figures<UnitYield>([&](int version, const RunQuery& run) {
    return YieldRows(filter, Placeholder::Dollar, version, run);
  });
}

}  // namespace

bool ServerAway(const std::string& reason) {
  return reason.find(" cannot be reached") != std::string::npos ||
         reason.find(" does not answer") != std::string::npos;
}

Result<std::unique_ptr<RecordStore>> OpenPostgresStore(const std::string& url, StoreUse use,
                                                       std::chrono::milliseconds waitAtMost) {
  const Result<ServerAddress> address = ServerAddress::Parse(url);
  if (!address) return address.WhyNot();
  auto store = std::make_unique<PostgresStore>(*address, use, waitAtMost);
  // A server that may be away may as well hang: the first write connects, off the runs' way.
  if (use == StoreUse::WriteUnreachable) return std::unique_ptr<RecordStore>(std::move(store));
  if (const Result<std::monostate, PostgresStore::NotReady> connected = store->Connect();
      !connected) {
    const PostgresStore::NotReady& why = connected.WhyNot();
    return Refused(why.unreachable ? store->Away(why.reason, false) : why.reason);
  }
  return std::unique_ptr<RecordStore>(std::move(store));
}

}  // namespace records
