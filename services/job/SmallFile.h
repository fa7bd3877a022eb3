#pragma once

#include <cstddef>
#include <string>

#include "services/result/Result.h"

// The whole of a file that is small by its nature (a key, a signature, a manifest), read in
// one go; refused when it cannot be read or holds more than `limit` bytes.
Result<std::string> ReadSmallFile(const std::string& path, std::size_t limit);
