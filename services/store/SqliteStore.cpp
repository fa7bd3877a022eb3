/*
 * Keeps unit records in one SQLite file, reached through a single connection that the store owns.
 * Open either prepares a file for writing, in WAL mode and with its schema ensured, or hands over
 * to OpenToRead, which takes the file at the schema it has and keeps that in version_ for the read
 * queries to be built with. Put and MarkInterrupted check that the file is still in place, work
 * under BEGIN IMMEDIATE and end in Finish, which commits or rolls back. Reads run through
 * Statement, which maps columns to record fields by their position in Columns(). Errors are read
 * from the connection itself, so a message must be fetched before another statement replaces it.
 */
#include "services/store/SqliteStore.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/host/Files.h"
#include "services/store/Figures.h"
#include "services/store/Schema.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"

namespace records {

namespace {

// A prepared statement, finalized however its scope ends.
class Statement {
 public:
  // A failed prepare leaves statement_ null and is told only by Ready(), so callers test that
  // before they bind or step.
  Statement(sqlite3* db, const std::string& sql) {
    ::sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement_, nullptr);
  }
  ~Statement() { ::sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ready() const { return statement_ != nullptr; }
  // SQLite counts placeholders from 1. SQLITE_TRANSIENT makes it copy the text at once, so a
  // temporary such as SafeText(writer) may end before Step.
  bool BindText(int index, const std::string& text) {
    return ::sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT) == SQLITE_OK;
  }
  bool BindNumber(int index, std::int64_t number) {
    return ::sqlite3_bind_int64(statement_, index, number) == SQLITE_OK;
  }
  // Fills the placeholders in list order, texts[0] into ?1; the values of a Query must stand in
  // the order its SQL numbers them.
  bool BindTexts(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (!BindText(static_cast<int>(i + 1), texts[i])) return false;
    }
    return true;
  }
  // Binds by position in Columns(): id goes to ?1 and pid, the fifth entry, to ?5. The upsert must
  // number its placeholders in the same order, or values land in other columns without an error.
  bool BindRecord(const UnitRecord& record) {
    int index = 1;
    for (const Column& column : Columns()) {
      const bool bound = column.text ? BindText(index, record.*column.text)
                                     : BindNumber(index, record.*column.number);
      if (!bound) return false;
      ++index;
    }
    return true;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return ::sqlite3_step(statement_); }
  std::int64_t Number(int index) const { return ::sqlite3_column_int64(statement_, index); }
  int Width() const { return ::sqlite3_column_count(statement_); }
  // A NULL column reads as an empty string. The length is asked for after the text, since fetching
  // the text may convert the value and change its size.
  std::string Text(int index) const {
    const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(statement_, index));
    const int size = ::sqlite3_column_bytes(statement_, index);
    return text ? std::string(text, static_cast<std::size_t>(size)) : "";
  }
  // Reads result columns from 0 in the order of Columns(), so a select must give every one of them
  // first and in that order. Columns after them are left for the caller, as OpenUnits does.
  UnitRecord Row() const {
    UnitRecord record;
    int index = 0;
    for (const Column& column : Columns()) {
      if (column.text) {
        record.*column.text = Text(index);
      } else {
        record.*column.number = Number(index);
      }
      ++index;
    }
    return record;
  }
  // All rows; false at the first error.
  bool Rows(std::vector<UnitRecord>& rows) {
    return Each([&](const UnitRecord& row) { rows.push_back(row); });
  }
  // Each row in turn; false at the first error.
  bool Each(const std::function<void(const UnitRecord&)>& row) {
    // Rows are handed on while the statement still runs, so when a later step fails the callback
    // has already seen the earlier ones.
    int result = SQLITE_ROW;
    while ((result = Step()) == SQLITE_ROW) row(Row());
    return result == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Lends the store's connection to EnsureSchema and OpenToRead as the interface they work through.
// It doesn't own the handle, so it must not outlive the store that does.
class SqliteSchema : public SchemaConnection {
 public:
  explicit SqliteSchema(sqlite3* db) : db_(db) {}
  // IMMEDIATE takes the write lock at the start rather than at the first write, so two stations
  // cannot both read an old version and then both change the schema.
  Result<> BeginExclusive() override { return Exec("BEGIN IMMEDIATE"); }
  Result<> Exec(const std::string& sql) override {
    if (::sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return {};
    return Refused(::sqlite3_errmsg(db_));
  }
  // Clearing first leaves a single row. The two statements belong in one transaction: if the
  // insert failed outside one, the table would stay empty and ReadVersion would give 0.
  Result<> SetVersion(int version) override {
    if (Result<> cleared = Exec("DELETE FROM kav_schema"); !cleared) return cleared;
    Statement insert(db_, "INSERT INTO kav_schema (version) VALUES (?1)");
    if (insert.Ready() && insert.BindNumber(1, version) && insert.Step() == SQLITE_DONE) {
      return {};
    }
    return Refused(::sqlite3_errmsg(db_));
  }
  // An empty table gives 0, as max() is then NULL. A missing table is a refusal, because the
  // select cannot even be prepared.
  Result<int> ReadVersion() override {
    Statement select(db_, "SELECT coalesce(max(version), 0) FROM kav_schema");
    if (!select.Ready() || select.Step() != SQLITE_ROW) return Refused(::sqlite3_errmsg(db_));
    return static_cast<int>(select.Number(0));
  }
  void Rollback() override { ::sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_;
};

// SQLite's name for the file at `path`, to read it: a URI, which can say how.
std::string ReadUri(const std::string& path, const char* how) {
  std::error_code error;
  std::filesystem::path file = std::filesystem::absolute(host::PathOfUtf8(path), error);
  if (error) file = host::PathOfUtf8(path);
  const std::u8string named = file.generic_u8string();
  // "C:/x" becomes "/C:/x", as SQLite takes a drive in a URI.
  std::string uri = named.size() > 1 && named[1] == u8':' ? "file:///" : "file://";
  for (const char8_t c : named) {
    const auto byte = static_cast<unsigned char>(c);
    // Other bytes are percent-escaped, so "a b?.db" becomes "a%20b%3F.db"; a bare "?" would end
    // the path and start the parameters.
    if (std::isalnum(byte) ||
        std::string_view("-._~/:").find(static_cast<char>(byte)) != std::string_view::npos) {
      uri += static_cast<char>(byte);
    } else {
      // Room for the percent sign, two hex digits and the closing zero.
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      uri += escaped;
    }
  }
  return uri + "?" + how;
}

// The files SQLite keeps beside a WAL file while it is open.
std::vector<std::filesystem::path> SideFiles(const std::string& path) {
  std::vector<std::filesystem::path> files;
  for (const char* suffix : {"-wal", "-shm"}) files.push_back(host::PathOfUtf8(path + suffix));
  return files;
}

bool Exists(const std::filesystem::path& file) {
  std::error_code error;
  return std::filesystem::exists(file, error);
}

// A connection that can write takes the side files away when it closes, unless another one
// still uses them: SQLite's own test for the last connection, which one that reads only cannot
// make.
void PutAwaySideFiles(const std::string& path) {
  sqlite3* db = nullptr;
  // Opened without SQLITE_OPEN_CREATE, so a file deleted in the meantime is not made anew as an
  // empty one.
  if (::sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    ::sqlite3_busy_timeout(db, SqliteBusyTimeoutMs);
    // The side files are opened with the first read.
    ::sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  ::sqlite3_close_v2(db);
}

}  // namespace

// Only the writing path makes folders, files or schema; a read leaves through OpenToRead before
// any of that. The busy timeout is set before the first statement, so that the later steps wait
// for other stations.
Result<std::unique_ptr<SqliteStore>> SqliteStore::Open(const std::string& path, StoreUse use) {
  const bool reading = use == StoreUse::Read;
  const std::filesystem::path file = host::PathOfUtf8(path);
  std::error_code error;
  // A bare name such as "units.db" has no parent path, and there is no folder to make.
  if (!reading && file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), error);
  }
  if (error) {
    return Refused(
        Message("the folder of the record file {1} cannot be made: {2}", {path, error.message()}));
  }
  if (reading) return OpenToRead(path);
  sqlite3* db = nullptr;
  const int opened =
      ::sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  // The store owns the handle from here, even one that failed to open.
  std::unique_ptr<SqliteStore> store(new SqliteStore(db, path));
  if (opened != SQLITE_OK) return store->Failed(Doing::Open);
  ::sqlite3_busy_timeout(db, SqliteBusyTimeoutMs);
  SqliteSchema schema(db);
  // WAL lets one station read while another writes, and keeps each commit to one sync.
  // Switching a new file to it takes a lock that the busy timeout does not wait for, so
  // several stations opening one new file at once wait for it here.
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(SqliteBusyTimeoutMs);
  // Tries again every 10 ms for up to SqliteBusyTimeoutMs, and only while the file is busy;
  // another error ends it at once. The mode SQLite answers with is not looked at, so ":memory:",
  // which cannot use WAL, passes too.
  while (!store->Exec("PRAGMA journal_mode=WAL")) {
    if (::sqlite3_errcode(db) != SQLITE_BUSY || std::chrono::steady_clock::now() >= giveUp) {
      return store->Failed(Doing::Open);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (const Result<> ready =
          EnsureSchema(schema, Message("the record file {1}", {path}), Placeholder::Question);
      !ready) {
    return ready.WhyNot();
  }
  return store;
}

// Tries the file twice, first as a plain read-only file and then as an immutable one. The first
// query, not the open, shows whether SQLite can work there, so the version read decides which
// attempt stands.
Result<std::unique_ptr<SqliteStore>> SqliteStore::OpenToRead(const std::string& path) {
  // Noted before the first open, because SQLite may make these files as soon as it reads;
  // afterwards they could not be told from those of another process.
  std::vector<std::filesystem::path> absent;
  for (const std::filesystem::path& file : SideFiles(path)) {
    if (!Exists(file)) absent.push_back(file);
  }
  // A file in a folder this process cannot write is taken as it is, since SQLite could not
  // make the side files it shares with writers there.
  for (const char* how : {"mode=ro", "immutable=1"}) {
    sqlite3* db = nullptr;
    const int opened = ::sqlite3_open_v2(ReadUri(path, how).c_str(), &db,
                                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, path));
    store->absentSideFiles_ = absent;
    if (opened != SQLITE_OK) return store->Failed(Doing::Open);
    ::sqlite3_busy_timeout(db, SqliteBusyTimeoutMs);
    SqliteSchema schema(db);
    const Result<int> version = schema.ReadVersion();
    // Fetched right after the read, before another call on the connection can replace the code.
    const int failed = ::sqlite3_errcode(db);
    // Only these two codes lead to the immutable attempt. The store of the failed one is closed on
    // the way, which also puts away side files it made. After the second attempt the loop ends in
    // the refusal below it.
    if (!version && (failed == SQLITE_READONLY || failed == SQLITE_CANTOPEN)) continue;
    if (!version) return Refused(Message("the file {1} holds no records of kavflash", {path}));
    // A newer schema may hold what this program cannot interpret, so it is refused; an older one
    // is read as it stands.
    if (*version > SchemaVersion) {
      return Refused(NewerSchema(Message("the record file {1}", {path}), *version));
    }
    store->version_ = *version;
    return store;
  }
  return Refused(Message("the file {1} holds no records of kavflash", {path}));
}

// The connection closes before the check, as its own use would keep the side files in place. A
// store opened to write has an empty list and does nothing more.
SqliteStore::~SqliteStore() {
  ::sqlite3_close_v2(db_);
  // A read leaves behind none of the side files it made.
  if (std::any_of(absentSideFiles_.begin(), absentSideFiles_.end(), Exists)) {
    PutAwaySideFiles(path_);
  }
}

// Tells only whether it worked; the reason stays on the connection for Failed or sqlite3_errcode,
// until the next call there.
bool SqliteStore::Exec(const char* sql) {
  return ::sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

Refusal SqliteStore::Failed(Doing doing) const {
  // The handle is null only when SQLite could not allocate it, and then there is no connection to
  // ask.
  const std::string said = db_ ? ::sqlite3_errmsg(db_) : "out of memory";
  switch (doing) {
    case Doing::Open:
      return Refused(Message("the record file {1} cannot be opened: {2}", {path_, said}));
    case Doing::Write:
      return Refused(Message("the record file {1} cannot be written: {2}", {path_, said}));
    case Doing::Read:
      break;
  }
  return Refused(Message("the record file {1} cannot be read: {2}", {path_, said}));
}

Result<> SqliteStore::Finish(bool ok) {
  if (ok && Exec("COMMIT")) return {};
  // Said before the rollback, which would replace SQLite's message with its own.
  Refusal failed = Failed(Doing::Write);
  // The low byte is the primary code, so extended codes match as well: 1555, a primary key
  // conflict, is 6 * 256 + 19, and 19 is SQLITE_CONSTRAINT. It too must be read before the
  // rollback.
  constraintFailed_ = (::sqlite3_errcode(db_) & 0xff) == SQLITE_CONSTRAINT;
  // A commit that fails as busy leaves its transaction open; without this the next BEGIN would be
  // refused.
  Exec("ROLLBACK");
  return failed;
}

// SpoolFolder finds a store's spools by its identity, so different spellings of one path should
// give one text. Links and dots are resolved as far as the path exists; if that fails, the
// absolute path is tidied by its text alone.
std::string SqliteStore::IdentityOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file = host::PathOfUtf8(path);
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(file, error);
  const std::u8string named = (error ? std::filesystem::absolute(file, error) : canonical)
                                  .lexically_normal()
                                  .generic_u8string();
  return "sqlite:" + std::string(named.begin(), named.end());
}

PutResult SqliteStore::Put(const UnitRecord& record, const std::string& writer) {
  // Write can fail before it reaches Finish, when the file has moved or BEGIN is refused; an old
  // true would then blame this row for it.
  constraintFailed_ = false;
  if (const Result<> written = Write(record, writer); !written) {
    return PutRefusal{written.Reason(), constraintFailed_};
  }
  return {};
}

Result<> SqliteStore::StillThere() const {
  int moved = 0;
  // When SQLite cannot answer, the file counts as still there, so only a definite move stops a
  // write.
  if (::sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
      moved == 0) {
    return {};
  }
  return Refused(
      Message("the record file {1} was deleted or replaced while kavflash wrote it", {path_}));
}

// Compares the row with the stored one, writes it and settles its lease in one transaction, so a
// row in progress is never committed without its lease. Every way out after BEGIN goes through
// Finish, which leaves no transaction open.
Result<> SqliteStore::Write(const UnitRecord& record, const std::string& writer) {
  if (Result<> there = StillThere(); !there) return there;
  const UnitRecord safe = SafeRecord(record);
  // The write lock comes before the select, so no other station can change the stored outcome
  // between the comparison and the upsert.
  if (!Exec("BEGIN IMMEDIATE")) return Failed(Doing::Write);
  Statement select(db_, OutcomeOfSql(Placeholder::Question));
  if (!select.Ready() || !select.BindText(1, safe.id)) return Finish(false);
  const int found = select.Step();
  if (found != SQLITE_ROW && found != SQLITE_DONE) return Finish(false);
  if (found == SQLITE_ROW) {
    UnitRecord stored;
    stored.outcome = select.Text(0);
    // Only the outcome of the stored row is filled in for the comparison. A row that does not
    // supersede it counts as put: the transaction ends with nothing written, and the caller gets
    // success.
    if (!Supersedes(safe, stored)) return Finish(true);
  }
  Statement upsert(db_, UpsertSql(Placeholder::Question));
  if (!upsert.Ready() || !upsert.BindRecord(safe) || upsert.Step() != SQLITE_DONE) {
    return Finish(false);
  }
  const bool open = safe.outcome == UnitOutcomeName(UnitOutcome::InProgress);
  Statement lease(db_,
                  open ? LeaseSql(Placeholder::Question) : DropLeaseSql(Placeholder::Question));
  // A lease takes the id, the writer and its length; dropping one takes the id alone, and binding
  // a second value there would fail as out of range.
  const bool leased =
      lease.Ready() && lease.BindText(1, safe.id) &&
      (!open || (lease.BindText(2, SafeText(writer)) && lease.BindNumber(3, LeaseMs))) &&
      lease.Step() == SQLITE_DONE;
  return Finish(leased);
}

Result<std::vector<OpenUnit>> SqliteStore::OpenUnits() {
  Statement select(db_, OpenUnitsSql(Placeholder::Question, version_));
  if (!select.Ready() ||
      !select.BindText(1, std::string(UnitOutcomeName(UnitOutcome::InProgress)))) {
    return Failed(Doing::Read);
  }
  // The record takes columns 0 to 32, so the writer is at 33 and the flag at 34. Both move by
  // themselves when Columns() grows.
  const int writerColumn = static_cast<int>(Columns().size());
  std::vector<OpenUnit> units;
  int result = SQLITE_ROW;
  while ((result = select.Step()) == SQLITE_ROW) {
    units.push_back(
        {select.Row(), select.Text(writerColumn), select.Number(writerColumn + 1) != 0});
  }
  if (result == SQLITE_DONE) return units;
  return Failed(Doing::Read);
}

// All ids are marked in one transaction or none is; an empty list commits without a change.
Result<> SqliteStore::MarkInterrupted(const std::vector<std::string>& ids) {
  if (Result<> there = StillThere(); !there) return there;
  if (!Exec("BEGIN IMMEDIATE")) return Failed(Doing::Write);
  const std::string inProgress(UnitOutcomeName(UnitOutcome::InProgress));
  const std::string interrupted(UnitOutcomeName(UnitOutcome::Interrupted));
  bool ok = true;
  for (const std::string& id : ids) {
    Statement update(db_, MarkSql(Placeholder::Question));
    Statement drop(db_, DropLeaseSql(Placeholder::Question));
    // The new outcome, the id and the outcome in progress are bound in that order. An id that
    // matches no row still ends in SQLITE_DONE and does not fail the others.
    ok = ok && update.Ready() && update.BindText(1, interrupted) && update.BindText(2, id) &&
         update.BindText(3, inProgress) && update.Step() == SQLITE_DONE && drop.Ready() &&
         drop.BindText(1, id) && drop.Step() == SQLITE_DONE;
  }
  return Finish(ok);
}

// Gathers the whole result in memory and drops it if any step fails, so a caller never gets part
// of a list.
Result<std::vector<UnitRecord>> SqliteStore::List(const RecordFilter& filter) {
  const Query query = ListQuery(filter, Placeholder::Question, version_);
  Statement select(db_, query.sql);
  std::vector<UnitRecord> found;
  if (!select.Ready() || !select.BindTexts(query.values) || !select.Rows(found)) {
    return Failed(Doing::Read);
  }
  return found;
}

// Holds one row at a time, which suits long results; on a refusal the callback may already have
// had some rows, which the caller must allow for.
Result<> SqliteStore::Each(const RecordFilter& filter,
                           const std::function<void(const UnitRecord&)>& row) {
  const Query query = ListQuery(filter, Placeholder::Question, version_);
  Statement select(db_, query.sql);
  if (!select.Ready() || !select.BindTexts(query.values) || !select.Each(row)) {
    return Failed(Doing::Read);
  }
  return {};
}

// Gives the tallies one plain form to work on: numbers arrive as their decimal text and NULL as an
// empty string.
Result<std::vector<std::vector<std::string>>> SqliteStore::Cells(const Query& query) {
  Statement select(db_, query.sql);
  if (!select.Ready() || !select.BindTexts(query.values)) return Failed(Doing::Read);
  std::vector<std::vector<std::string>> rows;
  int result = SQLITE_ROW;
  while ((result = select.Step()) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < select.Width(); ++i) row.push_back(select.Text(i));
  }
  if (result != SQLITE_DONE) return Failed(Doing::Read);
  return rows;
}

// TallyRows builds the queries and makes the tallies; this store only lends it Cells to run them.
// TallyQuarters and SummarizeUnits work the same way.
Result<std::vector<RecordTally>> SqliteStore::Tally(const RecordFilter& filter) {
  return TallyRows(filter, Placeholder::Question, version_,
                   [&](const Query& query) { return Cells(query); });
}

Result<std::vector<QuarterTally>> SqliteStore::TallyQuarters(const RecordFilter& filter) {
  return TallyQuarterRows(filter, Placeholder::Question, version_,
                          [&](const Query& query) { return Cells(query); });
}

Result<std::vector<UnitYield>> SqliteStore::SummarizeUnits(const RecordFilter& filter) {
  return YieldRows(filter, Placeholder::Question, version_,
                   [&](const Query& query) { return Cells(query); });
}

int SqliteStore::BusyTimeoutMs() {
  Statement pragma(db_, "PRAGMA busy_timeout");
  return pragma.Ready() && pragma.Step() == SQLITE_ROW ? static_cast<int>(pragma.Number(0)) : -1;
}

}  // namespace records
