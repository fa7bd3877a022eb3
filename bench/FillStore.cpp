#include "bench/FillStore.h"

#include <sqlite3.h>

#include <iostream>

#include "services/store/RecordStore.h"
#include "services/store/Schema.h"
#include "services/store/UnitColumns.h"

// The store's own schema, then every row in one transaction through one prepared insert.
bool FillStore(const std::string& file, std::int64_t rows,
               const std::function<UnitRecord(std::int64_t)>& unit) {
  if (const auto made = OpenRecordStore(file, StoreUse::Write); !made) {
    std::cerr << made.Reason() << "\n";
    return false;
  }
  sqlite3* db = nullptr;
  if (::sqlite3_open(file.c_str(), &db) != SQLITE_OK) return false;
  const std::string sql = records::UpsertSql(records::Placeholder::Question);
  sqlite3_stmt* insert = nullptr;
  bool ok = ::sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
            ::sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK;
  for (std::int64_t n = 0; ok && n < rows; ++n) {
    const UnitRecord row = unit(n);
    int index = 1;
    for (const records::Column& column : records::Columns()) {
      if (column.text) {
        const std::string& text = row.*column.text;
        ::sqlite3_bind_text(insert, index, text.data(), static_cast<int>(text.size()),
                            SQLITE_TRANSIENT);
      } else {
        ::sqlite3_bind_int64(insert, index, row.*column.number);
      }
      ++index;
    }
    ok = ::sqlite3_step(insert) == SQLITE_DONE && ::sqlite3_reset(insert) == SQLITE_OK;
  }
  ::sqlite3_finalize(insert);
  ok = ok && ::sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!ok) std::cerr << ::sqlite3_errmsg(db) << "\n";
  ::sqlite3_close(db);
  return ok;
}
