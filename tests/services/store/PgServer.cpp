/*
 * Runs one PostgreSQL server for the whole test program and makes new databases in it on request.
 * `NewDatabase` starts the server when needed; the first `Start` finds the programs, makes the
 * folder and runs initdb, while a start after `Stop` runs pg_ctl alone on the same data. A global
 * test environment, registered before main, calls `Shutdown` after the last test.
 */
#include "tests/services/store/PgServer.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// Debian keeps the server programs apart from the client's, one folder per major version.
std::string ServerBin() {
  std::error_code error;
  // With `error` given, a missing folder makes the loop empty instead of throwing, and the result
  // is an empty string.
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb") &&
        std::filesystem::exists(entry.path() / "bin" / "pg_ctl")) {
      return (entry.path() / "bin").string();
    }
  }
  return {};
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Lets the socket's folder stand as the host of a URL, where a bare slash would end it:
// /tmp/kavpg-7 becomes %2Ftmp%2Fkavpg-7.
std::string PercentEncoded(const std::string& text) {
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string encoded;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += Digits[c >> 4];
      encoded += Digits[c & 0xf];
    }
  }
  return encoded;
}

// Only part of the socket's file name, since the server listens on no TCP port: another server on
// 5432 does not clash with it.
constexpr int Port = 5432;

class PgServerEnvironment : public testing::Environment {
 public:
  void TearDown() override { PgServer::Instance().Shutdown(); }
};

[[maybe_unused]] testing::Environment* const Registered =
    testing::AddGlobalTestEnvironment(new PgServerEnvironment);

}  // namespace

PgServer& PgServer::Instance() {
  static PgServer server;
  return server;
}

bool PgServer::Run(const std::string& program, const std::string& arguments, std::string& problem) {
  const std::string log = dir_ + "/command.log";
  std::string command = Quoted(bin_ + "/" + program) + " " + arguments;
  if (::geteuid() == 0) command = "runuser -u postgres -- " + command;
  // The program's output goes to the log, each run over the last one's, and comes back as the
  // problem when it fails.
  if (std::system((command + " >" + Quoted(log) + " 2>&1").c_str()) == 0) return true;
  std::ifstream output(log);
  std::stringstream text;
  text << output.rdbuf();
  problem = program + " failed: " + text.str();
  return false;
}

bool PgServer::Start(std::string& problem) {
  if (running_) return true;
  // Empty before the first start and after `Shutdown`; otherwise the data is there and initdb must
  // not run again.
  if (dir_.empty()) {
    bin_ = ServerBin();
    if (bin_.empty()) {
      problem =
          "the PostgreSQL server programs (initdb, pg_ctl) are not installed under "
          "/usr/lib/postgresql: install the Debian package postgresql (scripts/setup does)";
      return false;
    }
    std::random_device entropy;
    dir_ =
        (std::filesystem::temp_directory_path() / ("kavpg-" + std::to_string(entropy()))).string();
    std::filesystem::create_directory(dir_);
    if (::geteuid() == 0) {
      const passwd* postgres = ::getpwnam("postgres");
      if (postgres == nullptr) {
        problem =
            "running as root, the PostgreSQL server needs the user postgres, which the "
            "Debian package postgresql makes";
        return false;
      }
      // Done before initdb, which runs as postgres and has to write in this folder.
      if (::chown(dir_.c_str(), postgres->pw_uid, postgres->pw_gid) != 0) {
        problem = "cannot give " + dir_ + " to the user postgres";
        return false;
      }
    }
    if (!Run("initdb",
             "-D " + Quoted(dir_ + "/data") + " -U kav -A trust -E UTF8 --locale=C.UTF-8 --no-sync",
             problem)) {
      return false;
    }
  }
  // The empty `listen_addresses` turns TCP off. Without fsync a crash of the machine could lose
  // data, which goes with the folder anyway.
  const std::string options =
      "-c listen_addresses= -c fsync=off -k " + dir_ + " -p " + std::to_string(Port);
  if (!Run("pg_ctl",
           "-D " + Quoted(dir_ + "/data") + " -l " + Quoted(dir_ + "/server.log") + " -w -o " +
               Quoted(options) + " start",
           problem)) {
    return false;
  }
  running_ = true;
  return true;
}

bool PgServer::Stop(std::string& problem) {
  if (!running_) return true;
  if (!Run("pg_ctl", "-D " + Quoted(dir_ + "/data") + " -w -m fast stop", problem)) return false;
  running_ = false;
  return true;
}

void PgServer::Shutdown() {
  std::string ignored;
  Stop(ignored);
  if (!dir_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    // A later `Start` then begins anew, with a new folder and initdb.
    dir_.clear();
  }
}

bool PgServer::NewDatabase(const std::string& password, std::string& url, std::string& problem) {
  if (!Start(problem)) return false;
  const std::string name = "records" + std::to_string(++databases_);
  const std::string hostPart = PercentEncoded(dir_) + ":" + std::to_string(Port);
  // CREATE DATABASE needs a session in a database that exists already, and initdb makes postgres.
  if (!RawExec("postgresql://kav@" + hostPart + "/postgres", "CREATE DATABASE " + name, problem)) {
    return false;
  }
  url = "postgresql://kav" + (password.empty() ? "" : ":" + password) + "@" + hostPart + "/" + name;
  return true;
}
