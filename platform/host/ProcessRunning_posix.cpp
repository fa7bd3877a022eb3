#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/host/ProcessRunning.h"

namespace host {

bool ProcessRunning(std::int64_t pid) {
  // Zero and negative numbers name process groups for kill(), never one process.
  if (pid <= 0 || pid > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::int64_t CurrentProcessId() { return ::getpid(); }

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace host
