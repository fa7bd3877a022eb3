#include "records/PostgresStore.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "host/ProcessRunning.h"
#include "records/Schema.h"
#include "records/ServerAddress.h"
#include "records/Spool.h"
#include "records/UnitOutcome.h"

namespace records {

namespace {

// PostgreSQL's type numbers for the parameters we bind.
constexpr Oid TextType = 25;
constexpr Oid IntegerType = 23;
constexpr Oid BigintType = 20;

// Held while a store creates or upgrades the schema, so that two benches starting at once
// do not both build it.
constexpr std::int64_t SchemaLockKey = 0x4b4156'5245'43;  // "KAVREC"

// Values travel as text whatever their type; `type` tells the server how to read them.
struct Parameter {
  std::string value;
  Oid type = TextType;
};

struct ResultDeleter {
  void operator()(PGresult* result) const { ::PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

// Without a processor of our own, libpq prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

// libpq's messages run over several lines; a problem is one.
std::string OneLine(const std::string& text) {
  // Each run of white space becomes one space, with none at either end: "no route\n\tto host\n"
  // gives "no route to host".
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

// One parameter for each column, in the order of Columns(): the first is bound to $1, the second
// to $2.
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

// Reads by position, so a statement must select the columns of Columns() first and in that order.
// Further columns are left alone, which lets OpenUnits add two of its own.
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
        // Text that is no number, such as the empty text libpq gives for NULL, leaves the field at
        // its default.
        std::from_chars(value, value + size, record.*column.number);
      }
      ++index;
    }
    rows.push_back(std::move(record));
  }
  return rows;
}

// What a spool file's name says: whose rows it holds, and who has taken it to deliver.
struct SpoolFile {
  std::filesystem::path path;
  std::int64_t writer = 0;
  std::int64_t taker = 0;
};

bool ParsePid(const std::string& text, std::int64_t& pid) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  return error == std::errc() && end == text.data() + text.size() && pid > 0;
}

class PostgresStore final : public RecordStore, private SchemaConnection {
 public:
  PostgresStore(const ServerAddress& address, const RecordStoreOptions& options)
      : address_(address),
        shown_(address.Shown()),
        options_(options),
        self_(static_cast<std::int64_t>(host::CurrentProcessId())) {}
  ~PostgresStore() override {
    if (connection_) ::PQfinish(connection_);
  }
  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  // Unreachable means that there is no working connection, Failed that there is one but the schema
  // cannot be used.
  enum class State { Ready, Unreachable, Failed };

  // Connects when not connected and sets the schema up; `reason` says why the server
  // cannot be reached, `problem` what else went wrong.
  State Connect(std::string& reason, std::string& problem);
  // Delivers the spooled rows this process may deliver, oldest first.
  State Deliver(std::string& reason, std::string& problem);
  // Says once, until the spool is delivered, that records go to it.
  void TellSpooling(const std::string& reason);
  const std::string& Shown() const { return shown_; }

  bool Put(const UnitRecord& record, std::string& problem) override;
  bool MarkInterrupted(const std::string& host,
                       const std::function<bool(std::int64_t pid)>& running,
                       std::vector<UnitRecord>& marked, std::string& problem) override;
  bool List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
            std::string& problem) override;

 private:
  // The advisory lock waits for another holder's transaction to end and is released with our own,
  // by commit or rollback, so nothing has to unlock it.
  bool BeginExclusive(std::string& problem) override {
    return Run("BEGIN", {}, nullptr, problem) &&
           Run("SELECT pg_advisory_xact_lock($1)", {{std::to_string(SchemaLockKey), BigintType}},
               nullptr, problem);
  }
  bool Exec(const std::string& sql, std::string& problem) override {
    return Run(sql, {}, nullptr, problem);
  }
  // The old row goes first, so that the table holds a single version.
  bool SetVersion(int version, std::string& problem) override {
    return Run("DELETE FROM kav_schema", {}, nullptr, problem) &&
           Run("INSERT INTO kav_schema (version) VALUES ($1)",
               {{std::to_string(version), IntegerType}}, nullptr, problem);
  }
  bool ReadVersion(int& version, std::string& problem) override {
    Result result;
    // The maximum of an empty table is NULL, which coalesce turns into version 0; a missing table
    // is an error and gives false, with `version` untouched.
    if (!Run("SELECT coalesce(max(version), 0) FROM kav_schema", {}, &result, problem)) {
      return false;
    }
    const char* value = ::PQgetvalue(result.get(), 0, 0);
    std::from_chars(value, value + std::char_traits<char>::length(value), version);
    return true;
  }
  // A failure here is dropped: when the connection is gone, the server rolls back by itself.
  void Rollback() override {
    std::string ignored;
    Run("ROLLBACK", {}, nullptr, ignored);
  }

  bool Run(const std::string& sql, const std::vector<Parameter>& parameters, Result* out,
           std::string& problem);
  bool Lost() const { return connection_ == nullptr || ::PQstatus(connection_) != CONNECTION_OK; }
  // Connects and delivers the spool; false with `problem` when the server cannot be used.
  bool Usable(std::string& problem);
  bool Upsert(const UnitRecord& record, std::string& problem) {
    return Run(UpsertSql(Placeholder::Dollar), RecordParameters(record), nullptr, problem);
  }
  // Appends the row to this process's spool; false when there is no spool to write.
  bool Append(const UnitRecord& record);
  bool Spool(const UnitRecord& record, const std::string& reason, std::string& problem);
  State DeliverFile(const std::filesystem::path& path, std::size_t& delivered, std::string& reason,
                    std::string& problem);
  std::filesystem::path OwnSpool() const {
    return PathOfUtf8(options_.spoolFolder) /
           (address_.SpoolStem() + "-" + std::to_string(self_) + ".jsonl");
  }
  std::string TakenName(std::int64_t writer) const {
    return address_.SpoolStem() + "-" + std::to_string(writer) + ".jsonl.taken-by-" +
           std::to_string(self_);
  }
  std::vector<SpoolFile> SpoolFiles() const;
  std::string Unreachable(const std::string& reason) const {
    return "the record server " + shown_ + " cannot be reached (" + reason + ")";
  }

  ServerAddress address_;
  std::string shown_;
  RecordStoreOptions options_;
  std::int64_t self_;
  PGconn* connection_ = nullptr;
  bool schemaReady_ = false;
  bool told_ = false;
};

// Runs one statement. `out` may be null when the rows are not wanted; `problem` is written only on
// failure. After a failure inside a transaction, the server refuses further statements until the
// rollback.
bool PostgresStore::Run(const std::string& sql, const std::vector<Parameter>& parameters,
                        Result* out, std::string& problem) {
  std::vector<Oid> types;
  std::vector<const char*> values;
  for (const Parameter& parameter : parameters) {
    types.push_back(parameter.type);
    values.push_back(parameter.value.c_str());
  }
  // No lengths, no formats and a result format of 0 mean text both ways. The pointers lead into
  // `parameters`, which outlives the call.
  Result result(::PQexecParams(connection_, sql.c_str(), static_cast<int>(parameters.size()),
                               types.data(), values.data(), nullptr, nullptr, 0));
  // There is no result at all when libpq could not send the statement or ran out of memory; the
  // message is then on the connection.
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
    if (!EnsureSchema(*this, "the record database " + shown_, problem)) {
      if (!Lost()) return State::Failed;
      reason = problem;
      return State::Unreachable;
    }
    schemaReady_ = true;
  }
  return State::Ready;
}

void PostgresStore::TellSpooling(const std::string& reason) {
  if (told_) return;
  told_ = true;
  if (options_.notice) {
    options_.notice(Unreachable(reason) + "; records are kept in " + OwnSpool().string() +
                    " until it can");
  }
}

bool PostgresStore::Append(const UnitRecord& record) {
  if (options_.spoolFolder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(PathOfUtf8(options_.spoolFolder), error);
  std::ofstream spool(OwnSpool(), std::ios::binary | std::ios::app);
  spool << SpoolLine(record) << '\n';
  spool.flush();
  return static_cast<bool>(spool);
}

bool PostgresStore::Spool(const UnitRecord& record, const std::string& reason,
                          std::string& problem) {
  if (!Append(record)) {
    problem = Unreachable(reason) +
              (options_.spoolFolder.empty()
                   ? std::string()
                   : ", and the spool " + OwnSpool().string() + " cannot be written");
    return false;
  }
  TellSpooling(reason);
  return true;
}

std::vector<SpoolFile> PostgresStore::SpoolFiles() const {
  std::vector<SpoolFile> files;
  const std::string stem = address_.SpoolStem() + "-";
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(PathOfUtf8(options_.spoolFolder), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(stem, 0) != 0) continue;
    const std::string rest = name.substr(stem.size());
    const std::size_t dot = rest.find(".jsonl");
    SpoolFile file{entry.path()};
    if (dot == std::string::npos || !ParsePid(rest.substr(0, dot), file.writer)) continue;
    const std::string suffix = rest.substr(dot + 6);
    if (!suffix.empty() &&
        (suffix.rfind(".taken-by-", 0) != 0 || !ParsePid(suffix.substr(10), file.taker))) {
      continue;
    }
    files.push_back(file);
  }
  std::sort(files.begin(), files.end(),
            [](const SpoolFile& a, const SpoolFile& b) { return a.path < b.path; });
  return files;
}

PostgresStore::State PostgresStore::Deliver(std::string& reason, std::string& problem) {
  if (options_.spoolFolder.empty()) return State::Ready;
  // First what this process took before and could not deliver: it is older than its spool.
  std::vector<std::filesystem::path> taken;
  std::vector<SpoolFile> others;
  for (const SpoolFile& file : SpoolFiles()) {
    if (file.taker == self_) {
      taken.push_back(file.path);
    } else {
      others.push_back(file);
    }
  }
  for (const SpoolFile& file : others) {
    const std::int64_t owner = file.taker ? file.taker : file.writer;
    if (owner != self_ && host::ProcessRunning(owner)) continue;
    // Renaming takes the file: of several processes that try, one succeeds.
    const std::filesystem::path target = file.path.parent_path() / TakenName(file.writer);
    std::error_code error;
    if (std::filesystem::exists(target, error)) continue;
    std::filesystem::rename(file.path, target, error);
    if (!error) taken.push_back(target);
  }
  std::size_t delivered = 0;
  State state = State::Ready;
  for (const std::filesystem::path& path : taken) {
    state = DeliverFile(path, delivered, reason, problem);
    if (state != State::Ready) break;
  }
  if (delivered > 0 && options_.notice) {
    options_.notice(std::to_string(delivered) + " spooled record" + (delivered == 1 ? "" : "s") +
                    " delivered to " + shown_);
  }
  return state;
}

PostgresStore::State PostgresStore::DeliverFile(const std::filesystem::path& path,
                                                std::size_t& delivered, std::string& reason,
                                                std::string& problem) {
  std::ifstream spool(path, std::ios::binary);
  std::vector<UnitRecord> records;
  std::string line;
  while (std::getline(spool, line)) {
    UnitRecord record;
    if (ReadSpoolLine(line, record)) records.push_back(SafeRecord(record));
  }
  spool.close();
  // All of a file or none of it, so that a lost connection leaves it whole to try again.
  bool ok = Run("BEGIN", {}, nullptr, problem);
  for (std::size_t i = 0; ok && i < records.size(); ++i) ok = Upsert(records[i], problem);
  if (!ok || !Run("COMMIT", {}, nullptr, problem)) {
    if (Lost()) {
      reason = problem;
      return State::Unreachable;
    }
    Rollback();
    problem = "spooled records in " + path.string() + " cannot be delivered to " + shown_ + ": " +
              problem;
    return State::Failed;
  }
  std::error_code error;
  std::filesystem::remove(path, error);
  delivered += records.size();
  return State::Ready;
}

bool PostgresStore::Usable(std::string& problem) {
  std::string reason;
  State state = Connect(reason, problem);
  // Spooled rows that the server refuses are no reason not to read or mark the others.
  if (state == State::Ready && Deliver(reason, problem) == State::Unreachable) {
    state = State::Unreachable;
  }
  if (state == State::Unreachable) problem = Unreachable(reason);
  return state == State::Ready;
}

bool PostgresStore::Put(const UnitRecord& record, std::string& problem) {
  const UnitRecord safe = SafeRecord(record);
  std::string reason;
  State state = Connect(reason, problem);
  if (state == State::Failed) return false;
  if (state == State::Ready) state = Deliver(reason, problem);
  if (state == State::Failed) {
    // Behind spooled rows that the server refuses, this one waits in the spool too.
    if (Append(safe)) problem += "; this record waits in the spool behind them";
    return false;
  }
  if (state == State::Ready) {
    if (Upsert(safe, problem)) {
      told_ = false;
      return true;
    }
    if (!Lost()) {
      problem = "the record server " + shown_ + " cannot store the record: " + problem;
      return false;
    }
    reason = problem;
  }
  return Spool(safe, reason, problem);
}

bool PostgresStore::MarkInterrupted(const std::string& host,
                                    const std::function<bool(std::int64_t pid)>& running,
                                    std::vector<UnitRecord>& marked, std::string& problem) {
  if (!Usable(problem)) return false;
  const std::string inProgress(UnitOutcomeName(UnitOutcome::InProgress));
  const std::string interrupted(UnitOutcomeName(UnitOutcome::Interrupted));
  Result result;
  bool ok =
      Run("BEGIN", {}, nullptr, problem) && Run(InProgressSql(Placeholder::Dollar) + " FOR UPDATE",
                                                {{SafeText(host)}, {inProgress}}, &result, problem);
  std::vector<UnitRecord> open;
  if (ok) open = Rows(result.get());
  std::vector<UnitRecord> changed;
  for (UnitRecord& row : open) {
    if (!ok || running(row.pid)) continue;
    ok = Run(MarkSql(Placeholder::Dollar), {{interrupted}, {row.id}, {inProgress}}, nullptr,
             problem);
    row.outcome = interrupted;
    changed.push_back(row);
  }
  if (!ok || !Run("COMMIT", {}, nullptr, problem)) {
    Rollback();
    problem = "the record server " + shown_ + " cannot mark interrupted units: " + problem;
    return false;
  }
  marked.insert(marked.end(), changed.begin(), changed.end());
  return true;
}

bool PostgresStore::List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
                         std::string& problem) {
  if (!Usable(problem)) return false;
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

std::unique_ptr<RecordStore> OpenPostgresStore(const std::string& url,
                                               const RecordStoreOptions& options,
                                               std::string& problem) {
  const std::optional<ServerAddress> address = ServerAddress::Parse(url, problem);
  if (!address) return nullptr;
  auto store = std::make_unique<PostgresStore>(*address, options);
  std::string reason;
  switch (store->Connect(reason, problem)) {
    case PostgresStore::State::Failed:
      return nullptr;
    case PostgresStore::State::Unreachable:
      if (!options.spoolWhenUnreachable) {
        problem = "the record server " + store->Shown() + " cannot be reached: " + reason;
        return nullptr;
      }
      store->TellSpooling(reason);
      return store;
    case PostgresStore::State::Ready:
      break;
  }
  // What earlier runs spooled goes first; what cannot go now is tried again at each Put.
  std::string ignored;
  store->Deliver(reason, ignored);
  return store;
}

}  // namespace records
