/*
 * Fails every server call, for a build without a PostgreSQL client.
 */
#include "tests/records/RawStore.h"

bool RawServerRun(const std::string& url, const std::string&, std::string*, std::string& problem) {
  problem = "this build has no PostgreSQL client, so " + url + " cannot be reached";
  return false;
}
