#include <cstdlib>

#include "platform/host/ProcessRunning.h"
#include "tests/services/store/PgServer.h"

PgServer& PgServer::Instance() {
  static PgServer server;
  return server;
}

bool PgServer::NewDatabase(const std::string& password, std::string& url, std::string& problem) {
  // postgresql://USER@127.0.0.1:PORT: libpq under Wine reaches no unix socket of the host.
  const char* server = std::getenv("KAV_TEST_POSTGRES");
  if (server == nullptr || *server == '\0') {
    problem =
        "no PostgreSQL server: KAV_TEST_POSTGRES names none (scripts/test-windows starts one on "
        "the host and names it there)";
    return false;
  }
  if (!password.empty()) {
    problem = "the host's server takes the password from PGPASSWORD only";
    return false;
  }
  // The server outlives the program: another run's databases may be there.
  const std::string name =
      "records_" + std::to_string(host::CurrentProcessId()) + "_" + std::to_string(++databases_);
  if (!RawExec(std::string(server) + "/postgres", "CREATE DATABASE " + name, problem)) return false;
  url = std::string(server) + "/" + name;
  return true;
}
