#pragma once

#include <cstdint>
#include <string>

#include "tests/services/store/RawStore.h"

// A PostgreSQL server of the test program's own, in a temporary folder, reached through a
// unix socket there only: started on first use, stopped at the end of the program. As root
// its programs run as the postgres user, which PostgreSQL insists on.
// Under Wine (PgServer_win32.cpp) it is the server that scripts/test-windows runs on the host
// and names in KAV_TEST_POSTGRES, beyond the program's reach: only NewDatabase is there.
class PgServer {
 public:
  static PgServer& Instance();

  // Starts the server when it does not run; false with a problem that names what is
  // missing when the server programs are not installed.
  bool Start(std::string& problem);
  bool Stop(std::string& problem);
  bool Running() const { return running_; }
  // Stops the server and removes its folder.
  void Shutdown();

  // A new empty database, and the URL that reaches it (with `password` in the user part
  // when one is given: the server trusts every local connection and ignores it).
  bool NewDatabase(const std::string& password, std::string& url, std::string& problem);

 private:
  PgServer() = default;
  bool Run(const std::string& program, const std::string& arguments, std::string& problem);

  std::string bin_;
  std::string dir_;
  bool running_ = false;
  int databases_ = 0;
};
