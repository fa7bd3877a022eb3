#include <windows.h>

#include <cstdlib>

#include "platform/os/WideText.h"
#include "tests/support/JobBench.h"
#include "tests/support/TestEnvironment.h"

void SetEnvironment(const std::string& name, const std::string& value) {
  // Both the C library's copy, which getenv reads, and the system's, which the programs read.
  ::_putenv_s(name.c_str(), value.c_str());
  ::SetEnvironmentVariableW(os::Utf8ToWide(name).c_str(),
                            value.empty() ? nullptr : os::Utf8ToWide(value).c_str());
}

bool MinisignRuns() { return false; }
