// Runs a command in this program's console, a Japanese one (code page 932), and when it has
// ended writes what the console shows to FILE as UTF-8: the console's code page on the first
// line, then each line of the screen down to the cursor, without the spaces after its text.
// Exits with the command's exit code. Windows only.
// Usage: console_readback FILE PROGRAM [ARGUMENT]...

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "tests/support/ConsoleScreen.h"

namespace {

// An argument as the C runtime reads it back: quoted when it has a space or a quote.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  for (const wchar_t c : argument) {
    if (c == L'"') quoted += L'\\';
    quoted += c;
  }
  return quoted + L"\"";
}

bool WriteScreen(const std::wstring& file) {
  const HANDLE screen = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return false;
  std::string text = "code page " + std::to_string(::GetConsoleOutputCP()) + "\n";
  for (const std::string& line : ConsoleScreenLines(screen)) text += line + "\n";
  std::FILE* out = ::_wfopen(file.c_str(), L"wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr || count < 3) {
    std::fputs("usage: console_readback FILE PROGRAM [ARGUMENT]...\n", stderr);
    return 64;
  }
  ::SetConsoleOutputCP(932);
  std::wstring line = Quoted(words[2]);
  for (int i = 3; i < count; ++i) line += L" " + Quoted(words[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::fprintf(stderr, "console_readback: cannot start the command (error %lu)\n",
                 ::GetLastError());
    return 70;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (!WriteScreen(words[1])) {
    std::fputs("console_readback: cannot read the console or write the file\n", stderr);
    return 70;
  }
  return static_cast<int>(code);
}
