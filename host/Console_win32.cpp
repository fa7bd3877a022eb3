#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <io.h>

#include <atomic>
#include <cstdio>

#include "host/Console.h"

namespace host {

namespace {

constexpr UINT ShiftJis = 932;

// The console's code page before this program set it; 0 while it is not set.
std::atomic<UINT> codePageBefore{0};

}  // namespace

// Our texts are UTF-8; a console left at the system's code page would show them garbled.
ConsoleSession::ConsoleSession() {
  const UINT before = ::GetConsoleOutputCP();
  if (before != 0 && ::SetConsoleOutputCP(CP_UTF8)) codePageBefore.store(before);
}

void ConsoleSession::Restore() {
  if (const UINT before = codePageBefore.exchange(0); before != 0) ::SetConsoleOutputCP(before);
}

bool StdoutIsTerminal() { return ::_isatty(::_fileno(stdout)) != 0; }

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

std::string Cp932ToUtf8(const std::string& bytes) {
  // One character at a time: with MB_ERR_INVALID_CHARS a whole string fails on its first
  // bad byte, and only that byte is to be replaced.
  std::wstring wide;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const bool pair =
        ::IsDBCSLeadByteEx(ShiftJis, static_cast<BYTE>(bytes[at])) != 0 && at + 1 < bytes.size();
    const int length = pair ? 2 : 1;
    wchar_t decoded[2];
    const int got = ::MultiByteToWideChar(ShiftJis, MB_ERR_INVALID_CHARS, bytes.data() + at, length,
                                          decoded, 2);
    if (got > 0) {
      wide.append(decoded, static_cast<std::size_t>(got));
      at += static_cast<std::size_t>(length);
    } else {
      wide += L'\xFFFD';
      ++at;
    }
  }
  if (wide.empty()) return {};
  const int wideLength = static_cast<int>(wide.size());
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace host
