#pragma once

#include <optional>
#include <string>

namespace host {

// The value of the environment variable `name`, as UTF-8 (on Windows read in UTF-16, which
// holds any path, whatever the code page); nothing when it is not set.
std::optional<std::string> EnvironmentVariable(const std::string& name);

}  // namespace host
