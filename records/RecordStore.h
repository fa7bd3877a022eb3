#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/UnitRecord.h"

// Where a bench's unit records are kept: an SQLite file, or a PostgreSQL server shared by
// several benches. Both hold the same schema, created on first use and upgraded in place;
// every statement is prepared, every value bound. Failure is reported by result with a
// problem in a few English words; nothing throws.
// Texts are kept as well-formed UTF-8 on both engines alike: each NUL and each byte that is
// not part of well-formed UTF-8 is stored as U+FFFD, since PostgreSQL takes neither. Filters
// are read the same way.

// Which rows `List` gives; an empty field does not filter.
struct RecordFilter {
  // Rows started at or after this UTC time (a prefix of the stored form: "2026-12-17").
  std::string since;
  // The port as named, or the device it was.
  std::string port;
  std::string serial;
  std::string outcome;
  // The image's file name (as given, or its last part) or a prefix of its SHA-256.
  std::string image;
};

class RecordStore {
 public:
  virtual ~RecordStore() = default;
  // Writes the row whole: adds it, or replaces the row of its id.
  virtual bool Put(const UnitRecord& record, std::string& problem) = 0;
  // Rows still "in progress" that were written on `host` by a process that no longer runs
  // become "interrupted"; `marked` gets them as they are now.
  virtual bool MarkInterrupted(const std::string& host,
                               const std::function<bool(std::int64_t pid)>& running,
                               std::vector<UnitRecord>& marked, std::string& problem) = 0;
  // The rows that pass `filter`, oldest first.
  virtual bool List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
                    std::string& problem) = 0;
};

struct RecordStoreOptions {
  // A server that cannot be reached is no reason not to start: records are kept in a spool
  // beside the default record file and delivered once it can be reached.
  bool spoolWhenUnreachable = false;
  // Where spools are kept (the user's data folder for kavflash).
  std::string spoolFolder;
  // Told, in a sentence for the operator, when records begin to go to the spool and when
  // spooled records have been delivered. May be empty.
  std::function<void(const std::string&)> notice;
};

// The store named by `where`: "postgresql://..." (or "postgres://...", the scheme in any
// case) for a server, else the path of an SQLite file, created with its folder when missing.
// Nothing, with `problem`, when `where` is a URL of another scheme (nothing is made), the
// server's address cannot be read, it cannot be opened, the server cannot be reached and
// spooling was not allowed, or the schema is newer than this program's. `problem` never
// holds a password.
std::unique_ptr<RecordStore> OpenRecordStore(const std::string& where,
                                             const RecordStoreOptions& options,
                                             std::string& problem);
