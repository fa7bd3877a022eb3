/*
 * Sends each SQL text through RawRun, which picks the engine by the form of the address: a
 * server's goes to RawServerRun, anything else is opened as an SQLite file for this one call.
 * RawExec, RawText and RawNumber differ only in what they take from the first value.
 */
#include "tests/services/store/RawStore.h"

#include <sqlite3.h>

#include <cstdlib>

#include "services/store/ServerUrl.h"

namespace {

// The first value of the result, or nothing for a statement without rows.
bool RawRun(const std::string& where, const std::string& sql, std::string* value,
            std::string& problem) {
  if (records::IsServerAddress(where)) return RawServerRun(where, sql, value, problem);
  sqlite3* db = nullptr;
  ::sqlite3_open(where.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  // Only the first statement in the text is compiled, and it is stepped once, so a query stops at
  // its first row.
  bool ok = ::sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK;
  const int step = ok ? ::sqlite3_step(statement) : SQLITE_ERROR;
  ok = step == SQLITE_ROW || step == SQLITE_DONE;
  if (ok && value) {
    const auto* text = reinterpret_cast<const char*>(::sqlite3_column_text(statement, 0));
    *value = step == SQLITE_ROW && text ? text : "";
  }
  // The message belongs to the connection, so it is copied before the close.
  if (!ok) problem = ::sqlite3_errmsg(db);
  ::sqlite3_finalize(statement);
  ::sqlite3_close(db);
  return ok;
}

}  // namespace

bool RawExec(const std::string& where, const std::string& sql, std::string& problem) {
  return RawRun(where, sql, nullptr, problem);
}

bool RawText(const std::string& where, const std::string& sql, std::string& text,
             std::string& problem) {
  return RawRun(where, sql, &text, problem);
}

bool RawNumber(const std::string& where, const std::string& sql, std::int64_t& number,
               std::string& problem) {
  std::string value;
  if (!RawRun(where, sql, &value, problem)) return false;
  // A text that is no number gives 0, as does a result without rows.
  number = std::atoll(value.c_str());
  return true;
}
