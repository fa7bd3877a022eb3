#include <windows.h>

#include <string>

#include "host/ProcessRunning.h"

namespace host {

bool ProcessRunning(std::int64_t pid) {
  // Without the upper bound the cast would wrap: 4294967297 would ask about process 1.
  if (pid <= 0 || pid > MAXDWORD) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process we may not open exists all the same.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An exited process can still be opened while someone holds a handle to it, so the exit code
  // decides.
  const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return running;
}

std::int64_t CurrentProcessId() { return ::GetCurrentProcessId(); }

std::string HostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, static_cast<int>(size), text.data(), bytes, nullptr,
                        nullptr);
  return text;
}

}  // namespace host
