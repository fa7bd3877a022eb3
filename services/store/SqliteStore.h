#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "services/store/RecordStore.h"
#include "services/store/Schema.h"
#include "services/text/Catalog.h"

struct sqlite3;

namespace records {

// How long a statement waits for another process's write to end before it gives up.
// Several stations on one PC write the same file; a unit's row is a few kilobytes.
inline constexpr int SqliteBusyTimeoutMs = 10000;

class SqliteStore : public RecordStore {
 public:
  // Opens the file at `path`. To write: creating it and its folder when missing, in WAL
  // mode, its schema brought up to date. To read: as it is, changing nothing, and only a
  // file that holds records ("" for an empty one is refused). ":memory:" is a store in memory.
  // A read leaves behind none of SQLite's side files (-wal, -shm) that it made.
  static Result<std::unique_ptr<SqliteStore>> Open(const std::string& path, StoreUse use);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  PutResult Put(const UnitRecord& record, const std::string& writer) override;
  Result<std::vector<OpenUnit>> OpenUnits() override;
  Result<> MarkInterrupted(const std::vector<std::string>& ids) override;
  Result<std::vector<UnitRecord>> List(const RecordFilter& filter) override;
  Result<> Each(const RecordFilter& filter,
                const std::function<void(const UnitRecord&)>& row) override;
  Result<std::vector<RecordTally>> Tally(const RecordFilter& filter) override;
  Result<std::vector<QuarterTally>> TallyQuarters(const RecordFilter& filter) override;
  Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) override;
  std::string Shown() const override { return Message("the record file {1}", {path_}); }
  std::string Identity() const override { return IdentityOf(path_); }
  // The identity of the file at `path`, whether or not it can be opened.
  static std::string IdentityOf(const std::string& path);

  // The busy timeout the connection uses, as SQLite reports it.
  int BusyTimeoutMs();

 private:
  SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  static Result<std::unique_ptr<SqliteStore>> OpenToRead(const std::string& path);
  bool Exec(const char* sql);
  enum class Doing { Open, Write, Read };
  // What SQLite said when the file could not be opened, written or read.
  Refusal Failed(Doing doing) const;
  // The rows of a query, every value as text.
  Result<std::vector<std::vector<std::string>>> Cells(const Query& query);
  // Ends a transaction begun for a write: commits when `ok`, else rolls back and says why.
  Result<> Finish(bool ok);
  Result<> Write(const UnitRecord& record, const std::string& writer);
  // Refused when the file was deleted or replaced since it was opened: what is written then
  // goes nowhere that anyone reads.
  Result<> StillThere() const;

  sqlite3* db_;
  std::string path_;
  // The schema of a file read as it is: one of schema 2 has no leases.
  int version_ = SchemaVersion;
  // Whether the last write that failed broke a constraint: its row, not the file, is at fault.
  bool constraintFailed_ = false;
  // Read: the side files that were not there when it was opened.
  std::vector<std::filesystem::path> absentSideFiles_;
};

}  // namespace records
