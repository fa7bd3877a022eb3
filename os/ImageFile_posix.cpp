#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/ImageFile.h"

namespace os {

FileHandle OpenFileExclusive(const std::string& path) {
  // O_NONBLOCK so that a FIFO cannot hang the open; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return InvalidFileHandle;
  struct stat info {};
  const bool usable = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::fcntl(fd, F_SETFL, 0) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (!usable) {
    ::close(fd);
    return InvalidFileHandle;
  }
  return fd;
}

std::uint32_t ReadFileBytes(FileHandle file, void* buffer, std::uint32_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    const ssize_t got = ::read(static_cast<int>(file), out + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  return total;
}

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }

}  // namespace os
