/*
 * Saves a variable's value before overwriting it and restores it on destruction; one that was
 * unset is cleared again.
 */
#include "tests/support/TestEnvironment.h"

#include <cstdlib>

ScopedEnvironment::ScopedEnvironment(std::string name, const std::string& value)
    : name_(std::move(name)) {
  if (const char* before = std::getenv(name_.c_str())) {
    had_ = true;
    before_ = before;
  }
  SetEnvironment(name_, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnvironment(name_, had_ ? before_ : ""); }
