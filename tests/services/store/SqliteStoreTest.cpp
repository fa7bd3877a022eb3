#include "services/store/SqliteStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "tests/services/store/RawStore.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SqliteStoreTest, WaitsForOtherWritersInWalMode) {
  TempDir dir;
  std::string problem;
  auto store = records::SqliteStore::Open(dir.File("units.db"), StoreUse::Write, problem);
  ASSERT_TRUE(store) << problem;
  EXPECT_EQ(store->BusyTimeoutMs(), 10000);
  // The journal mode is the file's own: another connection sees it.
  std::string mode;
  ASSERT_TRUE(RawText(dir.File("units.db"), "PRAGMA journal_mode", mode, problem)) << problem;
  EXPECT_EQ(mode, "wal");
}

TEST(SqliteStoreTest, MakesTheFoldersOfANewFile) {
  TempDir dir;
  std::string problem;
  const std::string path = dir.File("bench/2026/units.db");
  ASSERT_TRUE(OpenRecordStore(path, StoreUse::Write, problem)) << problem;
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
    std::string problem;
    EXPECT_FALSE(OpenRecordStore(c.path, StoreUse::Write, problem)) << c.name;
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
  std::string problem;
  const std::string path = dir.File("units.db");
  {
    auto store = OpenRecordStore(path, StoreUse::Write, problem);
    ASSERT_TRUE(store) << problem;
    UnitRecord row;
    row.id = "a";
    row.outcome = "in progress";
    ASSERT_TRUE(store->Put(row, "w", problem)) << problem;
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
    auto store = OpenRecordStore(path, StoreUse::Read, problem);
    ASSERT_TRUE(store) << problem;
    std::vector<UnitRecord> rows;
    ASSERT_TRUE(store->List({}, rows, problem)) << problem;
    EXPECT_EQ(rows.size(), 1u);
    UnitRecord row;
    row.id = "b";
    EXPECT_FALSE(store->Put(row, "w", problem)) << "a store opened to read takes no rows";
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
    EXPECT_FALSE(OpenRecordStore(other, StoreUse::Read, problem)) << c.name;
    EXPECT_EQ(problem.find("the file " + other + " holds no records of kavflash") == 0 ||
                  problem.find("the record file " + other + " cannot be opened") == 0,
              true)
        << problem;
    EXPECT_EQ(Bytes(other), c.contents) << c.name;
  }
  EXPECT_FALSE(OpenRecordStore(dir.File("missing.db"), StoreUse::Read, problem));
  EXPECT_FALSE(std::filesystem::exists(dir.File("missing.db")));
}

}  // namespace
