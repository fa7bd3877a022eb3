#pragma once

#include <string>

// Sets (or, with an empty value, clears) an environment variable of this process for a test,
// and puts back what it was when it goes.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string before_;
};

// The system's own setting of an environment variable; an empty value clears it.
void SetEnvironment(const std::string& name, const std::string& value);
