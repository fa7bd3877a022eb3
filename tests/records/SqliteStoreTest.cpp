/*
 * Opens the SQLite store on real files in a temporary folder and checks its settings for sharing a
 * file, the folders it makes for a new one and the wording when a path cannot be used.
 */
#include "records/SqliteStore.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/records/RawStore.h"
#include "tests/support/TempDir.h"

namespace {

TEST(SqliteStoreTest, WaitsForOtherWritersInWalMode) {
  TempDir dir;
  std::string problem;
  auto store = records::SqliteStore::Open(dir.File("units.db"), problem);
  ASSERT_TRUE(store) << problem;
  // A connection that meets another's lock retries for up to 10 seconds before it reports the
  // database busy.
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
  ASSERT_TRUE(OpenRecordStore(path, {}, problem)) << problem;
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
    // The inner block closes both streams, so their contents are on disk before a store looks at
    // them.
    std::ofstream notAFolder(dir.File("plain"));
    notAFolder << "x";
    std::ofstream notADatabase(dir.File("text.db"));
    notADatabase << std::string(4096, 'x');
  }
  // SQLite does not read a file's header until it is first used, so the text file is found out
  // only if opening also reads from it.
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
    EXPECT_FALSE(OpenRecordStore(c.path, {}, problem)) << c.name;
    EXPECT_EQ(problem.substr(0, c.problemStart.size()), c.problemStart) << c.name;
    // Something must follow the fixed start, or the user would not learn why.
    EXPECT_GT(problem.size(), c.problemStart.size()) << c.name << ": the reason is missing";
  }
}

}  // namespace
