/*
 * Runs one SQL text on a PostgreSQL server through libpq, over a connection made and closed within
 * the call.
 */
#include "tests/services/store/RawStore.h"

#include <libpq-fe.h>

bool RawServerRun(const std::string& url, const std::string& sql, std::string* value,
                  std::string& problem) {
  PGconn* connection = ::PQconnectdb(url.c_str());
  PGresult* result = ::PQexec(connection, sql.c_str());
  const ExecStatusType status = ::PQresultStatus(result);
  const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) problem = ::PQerrorMessage(connection);
  // A result without rows and an SQL null both give an empty text.
  if (ok && value) *value = ::PQntuples(result) > 0 ? ::PQgetvalue(result, 0, 0) : "";
  ::PQclear(result);
  ::PQfinish(connection);
  return ok;
}
