// Image files on Windows: share mode 0 gives the exclusive hold directly.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/os/ImageFile.h"
#include "platform/os/WideText.h"
#include "platform/os/Words.h"

namespace os {

namespace {

void Tell(std::string* cause, const std::string& text) {
  if (cause != nullptr) *cause = text;
}

// The few English words the command line gives for the errors an image file meets.
std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "no such file or directory";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return HeldByAnotherProgram;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_IO_DEVICE:
      return "input/output error";
    default:
      return "Windows error " + std::to_string(error);
  }
}

static_assert(sizeof(FileHandle) == sizeof(HANDLE));

HANDLE Win32Handle(FileHandle file) { return reinterpret_cast<HANDLE>(file); }

// A file on a disk, not a directory, console, pipe or device such as NUL or COM1.
bool IsRegularFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

FileHandle OpenFileExclusive(const std::string& path, std::string* cause) {
  const std::wstring name = Utf8ToWide(path);
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder cannot be opened as a file at all, and Windows calls that access denied.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Tell(cause, folder ? Words("not a regular file") : ErrorText(error));
    return InvalidFileHandle;
  }
  if (!IsRegularFile(file)) {
    Tell(cause, Words("not a regular file"));
    ::CloseHandle(file);
    return InvalidFileHandle;
  }
  return reinterpret_cast<FileHandle>(file);
}

std::uint32_t ReadFileBytes(FileHandle file, void* buffer, std::uint32_t count,
                            std::string* cause) {
  auto* out = static_cast<unsigned char*>(buffer);
  std::uint32_t total = 0;
  while (total < count) {
    DWORD got = 0;
    if (::ReadFile(Win32Handle(file), out + total, count - total, &got, nullptr) == 0) {
      Tell(cause, ErrorText(::GetLastError()));
      return 0;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void CloseFile(FileHandle file) { ::CloseHandle(Win32Handle(file)); }

}  // namespace os
