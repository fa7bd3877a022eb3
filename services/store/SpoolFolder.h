#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/FileLock.h"
#include "services/result/Result.h"
#include "services/store/UnitRecord.h"

// The folder where the rows that a store would not take wait, one spool per store and
// writer (`<digest of the store>-<writer>.jsonl`, a row a line), beside the locks that tell
// which writers still run (`<writer>.lock`). A writer is one kavflash process that records;
// its id is random, so neither a reused process id nor another machine's can be taken for it.
namespace records {

// A spool that a writer left behind, taken by this process to deliver: no other process
// takes it while `lock` is held.
struct LeftSpool {
  std::string writer;
  std::filesystem::path path;
  std::vector<UnitRecord> rows;
  // Its lines that are no rows, which no store takes.
  std::size_t unread = 0;
  std::unique_ptr<host::FileLock> lock;
};

// A row that a spool holds, with the writer whose spool it is.
struct SpooledRow {
  std::string writer;
  UnitRecord row;
};

class SpoolFolder {
 public:
  // This process's place in `folder`, as writer `writer`. A reader stops there; a writer
  // claims it. An empty `folder` is none: nothing is spooled, nothing made.
  SpoolFolder(std::filesystem::path folder, std::string writer);
  ~SpoolFolder();
  SpoolFolder(const SpoolFolder&) = delete;
  SpoolFolder& operator=(const SpoolFolder&) = delete;

  // Takes the writer's lock, which it holds until it ends; false when it cannot.
  bool Claim();
  const std::string& Writer() const { return writer_; }
  // This writer's spool for the store of `identity`.
  std::filesystem::path SpoolOf(const std::string& identity) const;
  // Appends `rows` to it; refused when they cannot be written whole.
  Result<> Append(const std::string& identity, const std::vector<UnitRecord>& rows);
  // Where this writer keeps the rows that the store of `identity` refused:
  // `<digest of the store>-<writer>.refused`, beside the spools, never delivered.
  std::filesystem::path RefusedOf(const std::string& identity) const;
  // Keeps `row` there with why the store refused it; refused when it cannot be written.
  Result<> SetAside(const std::string& identity, const UnitRecord& row, const std::string& reason);
  // Removes it: every row it held is in the store. Its lines that are no rows (cut by a
  // full disk, a byte or a field no row has) are kept first in UnreadOf(it); how many, or
  // refused, the spool left as it is, when they cannot be.
  Result<std::size_t> Remove(const std::string& identity);
  // Where the lines of `spool` that are no rows are kept: `<spool>.bad`.
  static std::filesystem::path UnreadOf(const std::filesystem::path& spool);
  // The spools of the store of `identity` whose writers have gone (their lock is free, or
  // gone with them), each taken; oldest rows of each first, as they were written.
  std::vector<LeftSpool> TakeLeft(const std::string& identity);
  // Every row that spools of the store of `identity` hold, this writer's and other live
  // writers' included, without taking any: what a reader lays over the store's rows.
  std::vector<SpooledRow> Waiting(const std::string& identity) const;
  // Removes a delivered spool, as Remove does, and the lock of its writer.
  static Result<std::size_t> Delivered(LeftSpool& spool);
  // Removes the locks of writers that have ended and left no spool: once their units are
  // marked, a lock file tells nothing that a run-out lease does not.
  void ForgetEnded();
  // What this machine knows of writer `writer`: its lock held, free, or not here.
  host::LockState StateOf(const std::string& writer) const;

 private:
  std::filesystem::path folder_;
  std::string writer_;
  std::unique_ptr<host::FileLock> lock_;
};

// 32 random lower-case hex digits: a writer's or a unit's id.
std::string RandomId();

}  // namespace records
