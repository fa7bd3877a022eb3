/*
 * Opens a regular file under a non-blocking exclusive flock and reads it in blocks. The descriptor
 * itself is the handle, so CloseFile also gives up the lock. Failures pass their text through
 * Tell, which accepts a null cause.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/os/ImageFile.h"
#include "platform/os/Words.h"

namespace os {

namespace {

void Tell(std::string* cause, const std::string& text) {
  if (cause != nullptr) *cause = text;
}

// The system's words for an error, as the command line's reasons are written.
std::string ErrorText(int error) {
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

FileHandle OpenFileExclusive(const std::string& path, std::string* cause) {
  // O_NONBLOCK so that a FIFO cannot hang the open; it is refused below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    Tell(cause, ErrorText(errno));
    return InvalidFileHandle;
  }
  struct stat info {};
  const char* refusal = nullptr;
  // Checked on the open descriptor, not the path, so the file judged is the one that will be read.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    refusal = Words("not a regular file");
  } else if (::fcntl(fd, F_SETFL, 0) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    refusal = HeldByAnotherProgram;
  }
  if (refusal != nullptr) {
    Tell(cause, refusal);
    ::close(fd);
    return InvalidFileHandle;
  }
  return fd;
}

std::uint32_t ReadFileBytes(FileHandle file, void* buffer, std::uint32_t count,
                            std::string* cause) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  // A short read is not the end: with count 100, a read of 60 makes total 60 and the next asks for
  // 40.
  while (total < count) {
    const ssize_t got = ::read(static_cast<int>(file), out + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      Tell(cause, ErrorText(errno));
      // Bytes from earlier rounds are not reported, though the file position has moved past them.
      return 0;
    }
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  return total;
}

void CloseFile(FileHandle file) { ::close(static_cast<int>(file)); }

}  // namespace os
