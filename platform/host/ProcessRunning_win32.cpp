/*
 * Judges a process by its exit code, and names the machine by its DNS host name.
 */
#include <windows.h>

#include <string>

#include "platform/host/ProcessRunning.h"
#include "platform/os/WideText.h"

namespace host {

bool ProcessRunning(std::int64_t pid) {
  // Keeps the cast to DWORD from wrapping: 4294967300 would become process 4.
  if (pid <= 0 || pid > MAXDWORD) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // A process we may not open exists all the same.
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  // An ended process can still be opened while another handle to it exists, so the exit code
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
  return os::WideToUtf8({name, size});
}

}  // namespace host
