/*
 * Represents a lock as an exclusive byte-range lock on an open file, held for as long as FileLock
 * keeps the handle. Take and ProbeLock open and lock alike, but a probe closes its handle at once
 * and does not create the file.
 */
#include <windows.h>

#include "platform/host/FileLock.h"

namespace host {

namespace {

HANDLE OpenLockFile(const std::filesystem::path& path, DWORD disposition) {
  // Others may read, write and delete it: the lock is the byte range, not the sharing.
  return ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool LockWhole(HANDLE file) {
  OVERLAPPED at = {};
  // Fails at once instead of waiting when another handle holds the range, even one of this
  // process.
  return ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &at) != 0;
}

}  // namespace

std::unique_ptr<FileLock> FileLock::Take(const std::filesystem::path& path) {
  const HANDLE file = OpenLockFile(path, OPEN_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  if (!LockWhole(file)) {
    ::CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(file)));
}

FileLock::~FileLock() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

LockState ProbeLock(const std::filesystem::path& path) {
  const HANDLE file = OpenLockFile(path, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // Any other error, such as access denied, counts as Held, so that a live writer is not taken
    // for a dead one.
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? LockState::Absent
                                                                          : LockState::Held;
  }
  const bool free = LockWhole(file);
  ::CloseHandle(file);
  return free ? LockState::Free : LockState::Held;
}

}  // namespace host
