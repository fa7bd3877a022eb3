#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace host {

// A lock on a file that the system itself lets go when its process ends, however it ends
// (killed, a power cut), in whatever PID namespace or container it ran: what tells a live
// writer from a dead one on this machine, where a process id may be reused or mean another
// process.
class FileLock {
 public:
  // The lock on `path`, made when missing; nothing when another process holds it or the
  // file cannot be made. Not passed on to child processes.
  static std::unique_ptr<FileLock> Take(const std::filesystem::path& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

// Whether a process holds the lock on `path`: Absent when there is no such file (the lock of
// a writer of another machine, or of one that ended and took its file away).
enum class LockState { Held, Free, Absent };
LockState ProbeLock(const std::filesystem::path& path);

}  // namespace host
