// Image files on Windows: share mode 0 gives the exclusive hold directly.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "os/ImageFile.h"

namespace os {

namespace {

static_assert(sizeof(FileHandle) == sizeof(HANDLE));

HANDLE Win32Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A file on a disk, not a directory, console, pipe or device such as NUL or COM1.
bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

FileHandle OpenFileExclusive(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return InvalidFileHandle;
  if (!IsRegularFile(file)) {
    ::CloseHandle(file);
    return InvalidFileHandle;
  }
  return reinterpret_cast<FileHandle>(file);
}

std::uint32_t ReadFileBytes(FileHandle file, void* buffer, std::uint32_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    DWORD got = 0;
    if (::ReadFile(Win32Handle(file), out + total, count - total, &got, nullptr) == 0) return 0;
    if (got == 0) break;
    total += got;
  }
  return total;
}

void CloseFile(FileHandle file) { ::CloseHandle(Win32Handle(file)); }

}  // namespace os
