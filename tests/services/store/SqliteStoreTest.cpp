#include "services/store/SqliteStore.h"

#include <gtest/gtest.h>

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
  ASSERT_TRUE(IsOk(OpenRecordStore(path, StoreUse::Write)));
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

TEST(SqliteStoreTest, SaysWhichFileCannotBeOpened) {
  TempDir dir;
  struct Case {
    std::string name;
    std::string path;
    std::string problemStart;
  };
  {
    std::ofstream notAFolder(dir.File("plain"));
    notAFolder << "x";
    std::ofstream notADatabase(dir.File("text.db"));
    notADatabase << std::string(4096, 'x');
  }
  std::filesystem::create_directory(dir.File("folder.db"));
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
  const std::string before = Bytes(path);
  // SQLite's own files beside it (-wal, -shm) may come and go with any connection.
  const auto files = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with("-wal") && !name.ends_with("-shm")) names.push_back(name);
    }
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
  EXPECT_EQ(Bytes(path), before);
  EXPECT_EQ(files(), present);

  struct Case {
    std::string name;
    std::string contents;
  };
  for (const Case& c : {Case{"empty", ""}, Case{"text", "not a database at all\n"}}) {
    const std::string other = dir.File(c.name);
    std::ofstream(other, std::ios::binary) << c.contents;
    const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(other, StoreUse::Read);
    EXPECT_FALSE(store) << c.name;
    const std::string& problem = store.Reason();
    EXPECT_EQ(problem.find("the file " + other + " holds no records of kavflash") == 0 ||
                  problem.find("the record file " + other + " cannot be opened") == 0,
              true)
        << problem;
    EXPECT_EQ(Bytes(other), c.contents) << c.name;
  }
  EXPECT_FALSE(OpenRecordStore(dir.File("missing.db"), StoreUse::Read));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
}

TEST(SqliteStoreTest, AFileDeletedOrReplacedWhileOpenIsAStoreThatRefuses) {
  struct Case {
    std::string name;
    void (*change)(const std::string& path);
  };
  const std::vector<Case> cases = {
      {"deleted", [](const std::string& path) { std::filesystem::remove(path); }},
      {"replaced",
       [](const std::string& path) {
         std::ofstream(path + ".new") << "x";
         std::filesystem::rename(path + ".new", path);
       }},
  };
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
    c.change(path);
    row.id = "b";
    const PutResult put = (*store)->Put(row, "w");
    ASSERT_FALSE(put) << c.name;
    EXPECT_FALSE(put.WhyNot().rowRefused) << c.name;
    EXPECT_EQ(put.Reason(),
              "the record file " + path + " was deleted or replaced while kavflash wrote it")
        << c.name;
    EXPECT_FALSE((*store)->MarkInterrupted({"a"})) << c.name;
  }
}

}  // namespace
