/*
 * Runs the SQLite record store on real files in temporary folders and checks what opening, writing
 * and reading leave on disk. Most tests go through OpenRecordStore, while those for the busy
 * timeout and for a file lost while open use records::SqliteStore directly. A store closes when
 * the Result that owns it goes out of scope, and several tests rely on that before they compare
 * bytes or file names. The helpers further down make a closed one-row file, read its ids and list
 * its folder.
 */
#include "services/store/SqliteStore.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/services/store/RawStore.h"
#include "tests/support/IsOk.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SqliteStoreTest, WaitsForOtherWritersInWalMode) {
  TempDir dir;
  const Result<std::unique_ptr<records::SqliteStore>> store =
      records::SqliteStore::Open(dir.File("units.db"), StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  // The timeout belongs to one connection, so it has to be asked of the store itself. With 10000,
  // a writer waits up to ten seconds for a lock before it gives up.
  EXPECT_EQ((*store)->BusyTimeoutMs(), 10000);
  // The journal mode is the file's own: another connection sees it.
  std::string mode;
  std::string problem;
  ASSERT_TRUE(RawText(dir.File("units.db"), "PRAGMA journal_mode", mode, problem)) << problem;
  EXPECT_EQ(mode, "wal");
}

TEST(SqliteStoreTest, MakesTheFoldersOfANewFile) {
  TempDir dir;
  const std::string path = dir.File("bench/2026/units.db");
  // The store is a temporary that closes at the end of this statement. No row is put, so opening
  // alone must make both folder levels and the file.
  ASSERT_TRUE(IsOk(OpenRecordStore(path, StoreUse::Write)));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(SqliteStoreTest, SaysWhichFileCannotBeOpened) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string path;
    // Just the start is fixed, because the rest of the message is the reason for the particular
    // failure.
    std::string problemStart;
  };
  {
    // The enclosing braces close both streams, so their bytes are on disk before any store opens
    // the files.
    std::ofstream notAFolder(dir.File("plain"));
    notAFolder << "x";
    std::ofstream notADatabase(dir.File("text.db"));
    notADatabase << std::string(4096, 'x');
  }
  std::filesystem::create_directory(dir.File("folder.db"));
  // "plain" is a regular file, so no folder of that name can be made for plain/units.db. The text
  // file is harder to catch, as SQLite notices a bad header when it first reads the file, not when
  // it opens it.
  const std::vector<Case> cases = {
      {"folder in the way", dir.File("plain/units.db"),
       "the folder of the record file " + dir.File("plain/units.db") + " cannot be made: "},
      {"a folder", dir.File("folder.db"),
       "the record file " + dir.File("folder.db") + " cannot be opened: "},
      {"not a database", dir.File("text.db"),
       "the record file " + dir.File("text.db") + " cannot be opened: "},
  };
  for (const Case& c : cases) {
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(c.path, StoreUse::Write);
    EXPECT_FALSE(store) << c.name;
    const std::string& problem = store.Reason();
    EXPECT_EQ(problem.substr(0, c.problemStart.size()), c.problemStart) << c.name;
    EXPECT_GT(problem.size(), c.problemStart.size()) << c.name << ": the reason is missing";
  }
}

}  // namespace

namespace {

std::string Bytes(const std::string& path) {
  // Binary mode keeps line ends untranslated, so equal strings mean equal files. A file that
  // cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SqliteStoreTest, ReadingChangesNoFileAndTakesOnlyRecordFiles) {
  TempDir dir;
  const std::string path = dir.File("units.db");
  {
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(path, StoreUse::Write);
    ASSERT_TRUE(IsOk(store));
    UnitRecord row;
    row.id = "a";
    row.outcome = "in progress";
    ASSERT_TRUE(IsOk((*store)->Put(row, "w")));
  }
  // Taken after the writer has closed: the last connection to leave moves the WAL's contents into
  // the main file, so the row is in these bytes and not beside them.
  const std::string before = Bytes(path);
  // SQLite's own files beside it (-wal, -shm) may come and go with any connection.
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.push_back(name);
    }
    // A directory iterator promises no order, so the lists compare equal only once sorted.
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> present = files();
  {
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(path, StoreUse::Read);
    ASSERT_TRUE(IsOk(store));
    const Result<std::vector<UnitRecord>> rows = (*store)->List({});
    ASSERT_TRUE(IsOk(rows));
    EXPECT_EQ(rows->size(), 1u);
    UnitRecord row;
    row.id = "b";
    EXPECT_FALSE((*store)->Put(row, "w")) << "a store opened to read takes no rows";
  }
  // Compared after the reading store has closed, so changes made on closing would show too, as
  // would any trace of the refused row "b".
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(files(), present);

  struct Case {
    std::string name;
    std::string contents;
  };
  // SQLite takes a file of no bytes as a valid empty database, so that case needs a check for
  // kavflash's own tables. The text fails as a database.
  for (const Case& c : {Case{"empty", ""}, Case{"text", "not a database at all\n"}}) {
    const std::string other = dir.File(c.name);
    std::ofstream(other, std::ios::binary) << c.contents;
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(other, StoreUse::Read);
    EXPECT_FALSE(store) << c.name;
    const std::string& problem = store.Reason();
    // Both wordings are accepted, since a file may fail at opening or at the look for records. A
    // find result of 0 means the message starts with that text.
    EXPECT_EQ(problem.find("the file " + other + " holds no records of kavflash") == 0 ||
                  problem.find("the record file " + other + " cannot be opened") == 0,
              true)
        << problem;
    EXPECT_EQ(Bytes(other), c.contents) << c.name;
  }
  // SQLite can create a file that is missing when it opens it; opening to read must fail instead
  // and leave nothing behind.
  EXPECT_FALSE(OpenRecordStore(dir.File("missing.db"), StoreUse::Read));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
}

TEST(SqliteStoreTest, AFileDeletedOrReplacedWhileOpenIsAStoreThatRefuses) {
  // False where the system keeps an open file from being deleted or replaced (Windows): there
  // the fault cannot happen.
  struct Case {
    std::string name;
    bool (*change)(const std::string& path);
  };
  const std::vector<Case> cases = {
      {"deleted",
       [](const std::string& path) {
         std::error_code held;
         return std::filesystem::remove(path, held) && !held;
       }},
      {"replaced",
       [](const std::string& path) {
         // The new file takes over the same path, so a check that the path merely exists would
         // miss this case. The temporary stream is closed before the rename.
         std::ofstream(path + ".new") << "x";
         std::error_code held;
         std::filesystem::rename(path + ".new", path, held);
         return !held;
       }},
  };
  int changed = 0;
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("units.db");
    const Result<std::unique_ptr<records::SqliteStore>> store =
        records::SqliteStore::Open(path, StoreUse::Write);
    ASSERT_TRUE(IsOk(store));
    UnitRecord row;
    row.id = "a";
    row.startedAt = "2026-12-17T10:00:00.000Z";
    row.outcome = "success";
    ASSERT_TRUE(IsOk((*store)->Put(row, "w"))) << c.name;
    if (!c.change(path)) continue;
    ++changed;
    row.id = "b";
    // On POSIX systems an open handle still reaches a file whose name is gone, so this write could
    // appear to succeed while the row is lost to everyone else.
    const PutResult put = (*store)->Put(row, "w");
    ASSERT_FALSE(put) << c.name;
    // The fault lies with the store, not with row "b", and a caller can tell the two apart by this
    // flag.
    EXPECT_FALSE(put.WhyNot().rowRefused) << c.name;
    EXPECT_EQ(put.Reason(),
              "the record file " + path + " was deleted or replaced while kavflash wrote it")
        << c.name;
    EXPECT_FALSE((*store)->MarkInterrupted({"a"})) << c.name;
  }
  if (changed == 0) GTEST_SKIP() << "this system keeps an open file from being deleted or replaced";
}

}  // namespace

namespace {

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A record file of one unit in `folder`, in WAL mode, closed.
std::string RecordFile(const TempDir& folder) {
  const std::string path = folder.File("units.db");
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(path, StoreUse::Write);
  // ASSERT macros return without a value and cannot be used in a function that returns a string,
  // so a failed open is recorded here and guarded against below.
  EXPECT_TRUE(IsOk(store));
  UnitRecord row;
  row.id = "a";
  row.outcome = "success";
  if (store) {
    EXPECT_TRUE(IsOk((*store)->Put(row, "w")));
  }
  return path;
}

// The ids a read of `path` gives, or the reason it gives none.
std::string ReadIds(const std::string& path) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(path, StoreUse::Read);
  if (!store) return store.Reason();
  // Ids are joined without a separator, so "ab" stands for rows "a" and "b". A failure gives its
  // reason instead, which then shows up in the caller's comparison.
  std::string ids;
  const Result<> each = (*store)->Each({}, [&](const UnitRecord& row) { ids += row.id; });
  return each ? ids : each.Reason();
}

TEST(SqliteStoreTest, AReadLeavesNoSideFileItMadeAndTakesNoneInUse) {
  TempDir dir;
  const std::string path = RecordFile(dir);
  // The starting point for the rest: a closed writer has left no side files, so any found after
  // the read would be the read's own.
  ASSERT_EQ(Names(dir.Path()), std::vector<std::string>{"units.db"});
  EXPECT_EQ(ReadIds(path), "a");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"units.db"});

  // A writer's side files stay while it is open, and it goes on writing after the read.
  const Result<std::unique_ptr<RecordStore>> writer = OpenRecordStore(path, StoreUse::Write);
  ASSERT_TRUE(IsOk(writer));
  UnitRecord row;
  row.id = "b";
  row.outcome = "success";
  ASSERT_TRUE(IsOk((*writer)->Put(row, "w")));
  const std::vector<std::string> inUse = {"units.db", "units.db-shm", "units.db-wal"};
  ASSERT_EQ(Names(dir.Path()), inUse);
  // The writer is still open, so row "b" may be only in the -wal file; the read has to take that
  // file into account and leave it in place.
  EXPECT_EQ(ReadIds(path), "ab");
  EXPECT_EQ(Names(dir.Path()), inUse);
  row.id = "c";
  EXPECT_TRUE(IsOk((*writer)->Put(row, "w")));
  EXPECT_EQ(ReadIds(path), "abc");
}

#ifndef _WIN32
// A folder's mode stops no write on Windows.
TEST(SqliteStoreTest, AFileInAFolderThatCannotBeWrittenIsRead) {
  TempDir dir;
  const std::string path = RecordFile(dir);
  // Takes write permission from everybody, so no -wal or -shm file can be made beside the
  // database, though a WAL file normally wants them even for reading.
  std::filesystem::permissions(
      dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                      std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // Root writes wherever it likes: the read runs as nobody, whom the folder's mode stops.
  std::string ids;
  std::vector<std::string> after;
  if (::geteuid() != 0) {
    ids = ReadIds(path);
    after = Names(dir.Path());
  } else {
    int pipe[2];
    // The child has its own copy of memory, so what it reads must come back to the parent through
    // a pipe.
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user is no longer root, the process may not change its
      // group.
      const bool nobody = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      const std::string read = nobody ? ReadIds(path) : "no user to read as";
      const bool written =
          ::write(pipe[1], read.data(), read.size()) == static_cast<ssize_t>(read.size());
      ::_exit(written ? 0 : 1);
    }
    ::close(pipe[1]);
    char buffer[512];
    // The parent has closed its own write end by now. Were it still open, read would never report
    // the end and this loop would wait for ever.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) ids.append(buffer, got);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    after = Names(dir.Path());
  }
  // Adds the owner's rights back so that the folder's contents can be deleted again. The names
  // were listed before this, while the folder was still closed to writing.
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(ids, "a");
  EXPECT_EQ(after, std::vector<std::string>{"units.db"});
}
#endif

}  // namespace
