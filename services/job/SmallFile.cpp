/*
 * Reads a whole file under a byte limit in one call, and words a missing, unreadable or oversized
 * file differently in the refusal.
 */
#include "services/job/SmallFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host/Files.h"

Result<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  std::FILE* file = host::OpenFile(path, "rb");
  if (file == nullptr) {
    return Refused(errno == ENOENT ? "there is no such file" : std::strerror(errno));
  }
  // One byte more than allowed is asked for: with a limit of 4096, a 5000-byte file fills 4097 and
  // is refused.
  std::string text(limit + 1, '\0');
  const std::size_t read = std::fread(text.data(), 1, text.size(), file);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return Refused("the file cannot be read");
  if (read > limit) return Refused("the file is larger than " + std::to_string(limit) + " bytes");
  text.resize(read);
  return text;
}
