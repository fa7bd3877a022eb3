#pragma once

#include <memory>
#include <string>

#include "records/RecordStore.h"

struct sqlite3;

namespace records {

// How long a statement waits for another process's write to end before it gives up.
// Several stations on one PC write the same file; a unit's row is a few kilobytes.
inline constexpr int SqliteBusyTimeoutMs = 10000;

class SqliteStore : public RecordStore {
 public:
  // Opens (creating it and its folder when missing) the file at `path`, in WAL mode, and
  // brings its schema up to date.
  static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string& problem);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  bool Put(const UnitRecord& record, std::string& problem) override;
  bool MarkInterrupted(const std::string& host,
                       const std::function<bool(std::int64_t pid)>& running,
                       std::vector<UnitRecord>& marked, std::string& problem) override;
  bool List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
            std::string& problem) override;

  // The busy timeout the connection uses, as SQLite reports it.
  int BusyTimeoutMs();

 private:
  SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  bool Exec(const char* sql, std::string& problem);
  std::string Problem(const std::string& doing) const;

  sqlite3* db_;
  std::string path_;
};

}  // namespace records
