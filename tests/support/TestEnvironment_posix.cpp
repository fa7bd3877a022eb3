/*
 * Sets a variable, replacing an earlier value, or unsets it when empty; minisign counts as
 * runnable.
 */
#include <stdlib.h>

#include "tests/support/JobBench.h"
#include "tests/support/TestEnvironment.h"

void SetEnvironment(const std::string& name, const std::string& value) {
  if (value.empty()) {
    ::unsetenv(name.c_str());
  } else {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
}

bool MinisignRuns() { return true; }
