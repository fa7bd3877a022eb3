#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace os {

// The first line of a small text file (sysfs, /proc, lock files); empty when unreadable.
inline std::string FirstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace os
