#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "services/store/RecordStore.h"
#include "tests/services/store/RawStore.h"
#include "tests/support/TempDir.h"

// Both engines run the same cases: what differs is only where the store is and how the
// schema's tables are reached from outside it. Each engine's cases are instantiated where
// its build has it: SQLite in RecordStoreTest.cpp, PostgreSQL in RecordStorePostgresTest.cpp.
struct Engine {
  std::string name;
  bool server;
  // The five indexes of the filters, as the engine's catalogue counts them.
  std::string indexCountSql;
  // How problems name the store at `where`.
  std::string (*shown)(const std::string& where);
  // Makes a new empty place for a store, using `dir` when it is a file.
  bool (*newPlace)(const TempDir& dir, std::string& where, std::string& problem);
  // Makes the store refuse, by a rule of its own, each row whose USB serial is "refused".
  std::string refuseSql;
  // Takes a store back to schema 4: its figures and what keeps them gone.
  std::vector<std::string> schema4Sql;
};

inline void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

class RecordStoreTest : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(GetParam().newPlace(dir_, where_, problem)) << problem;
  }

  std::unique_ptr<RecordStore> Open() {
    Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(where_, StoreUse::Write);
    EXPECT_TRUE(store) << store.Reason();
    return store ? std::move(store).Value() : nullptr;
  }

  std::vector<UnitRecord> ListAll(RecordStore& store, const RecordFilter& filter = {}) {
    Result<std::vector<UnitRecord>> rows = store.List(filter);
    EXPECT_TRUE(rows) << rows.Reason();
    return rows ? std::move(rows).Value() : std::vector<UnitRecord>{};
  }

  std::int64_t Number(const std::string& sql) {
    std::int64_t number = -1;
    std::string problem;
    EXPECT_TRUE(RawNumber(where_, sql, number, problem)) << problem;
    return number;
  }

  void Exec(const std::string& sql) {
    std::string problem;
    EXPECT_TRUE(RawExec(where_, sql, problem)) << sql << ": " << problem;
  }

  // A new empty place for another store of the engine.
  std::string OtherPlace() {
    others_.emplace_back();
    std::string where;
    std::string problem;
    EXPECT_TRUE(GetParam().newPlace(others_.back(), where, problem)) << problem;
    return where;
  }

  TempDir dir_;
  std::string where_;
  std::list<TempDir> others_;

 public:
  const std::string& Where() const { return where_; }
};
