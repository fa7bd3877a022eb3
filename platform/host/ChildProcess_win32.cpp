#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <string>

#include "platform/host/ChildProcess.h"
#include "platform/os/WideText.h"

namespace host {

void IgnoreGoneReaders() {}

namespace {

// One argument as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

HANDLE Win32(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Handle(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// A pipe whose `keep` end stays here and is not inherited.
bool MakePipe(HANDLE& read, HANDLE& write, bool keepRead) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!::CreatePipe(&read, &write, &inherit, 0)) return false;
  ::SetHandleInformation(keepRead ? read : write, HANDLE_FLAG_INHERIT, 0);
  return true;
}

// The system's texts are in the language of the installation; these few are what a
// failed start comes to.
std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "no such program";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "too many open files";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return "not enough system resources";
    default:
      return "Windows error " + std::to_string(error);
  }
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  startFailure_.clear();
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (!MakePipe(inRead, inWrite, false)) {
    startFailure_ = ErrorText(::GetLastError());
    return false;
  }
  if (!MakePipe(outRead, outWrite, true)) {
    startFailure_ = ErrorText(::GetLastError());
    ::CloseHandle(inRead), ::CloseHandle(inWrite);
    return false;
  }
  if (!MakePipe(errRead, errWrite, true)) {
    startFailure_ = ErrorText(::GetLastError());
    ::CloseHandle(inRead), ::CloseHandle(inWrite), ::CloseHandle(outRead), ::CloseHandle(outWrite);
    return false;
  }
  std::wstring line;
  AppendQuoted(line, os::Utf8ToWide(program));
  for (const std::string& argument : arguments) {
    line += L' ';
    AppendQuoted(line, os::Utf8ToWide(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  // Its own process group: the console's Ctrl-C reaches only this program, which passes
  // it on. No console of its own either: a window program's children would each open one,
  // over the window and taking its keys, and closing one would kill that port's unit.
  const BOOL started = ::CreateProcessW(os::Utf8ToWide(program).c_str(), line.data(), nullptr,
                                        nullptr, TRUE, CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
  const DWORD startError = started ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(inRead), ::CloseHandle(outWrite), ::CloseHandle(errWrite);
  if (!started) {
    startFailure_ = ErrorText(startError);
    ::CloseHandle(inWrite), ::CloseHandle(outRead), ::CloseHandle(errRead);
    return false;
  }
  ::CloseHandle(info.hThread);
  process_ = Handle(info.hProcess);
  input_ = Handle(inWrite);
  output_.handle = Handle(outRead);
  error_.handle = Handle(errRead);
  return true;
}

bool ChildProcess::ReadSome(Stream& stream) {
  if (stream.handle == -1) return false;
  char buffer[4096];
  DWORD got = 0;
  if (!::ReadFile(Win32(stream.handle), buffer, sizeof buffer, &got, nullptr) || got == 0) {
    return false;
  }
  stream.pending.append(buffer, got);
  return true;
}

bool ChildProcess::WriteInput(std::string_view text) {
  while (!text.empty() && input_ != -1) {
    DWORD put = 0;
    if (!::WriteFile(Win32(input_), text.data(), static_cast<DWORD>(text.size()), &put, nullptr) ||
        put == 0) {
      return false;
    }
    text.remove_prefix(put);
  }
  return text.empty();
}

void ChildProcess::CloseHandle(std::intptr_t& handle) {
  if (handle != -1) ::CloseHandle(Win32(handle));
  handle = -1;
}

int ChildProcess::Wait() {
  if (waited_ || process_ == -1) return exitCode_;
  ::WaitForSingleObject(Win32(process_), INFINITE);
  DWORD code = 0;
  exitCode_ = ::GetExitCodeProcess(Win32(process_), &code) ? static_cast<int>(code) : -1;
  waited_ = true;
  CloseHandle(process_);
  return exitCode_;
}

std::string CurrentProgramPath() {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  if (length == 0) return {};
  return os::WideToUtf8({path, length});
}

}  // namespace host
