#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "platform/host/Console.h"
#include "platform/host/ConsoleControls.h"
#include "platform/os/WideText.h"

namespace host {

namespace {

constexpr UINT ShiftJis = 932;

HANDLE StandardHandle(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return ::GetConsoleMode(handle, &mode) != 0;
}

// One draw at a time: a table redrawn is several calls.
std::mutex consoleMutex;

bool WriteWide(HANDLE console, std::string_view text) {
  const std::wstring wide = os::Utf8ToWide(text);
  // Older consoles refuse one long write; a piece at a time they take anything.
  constexpr std::size_t Piece = 8192;
  for (std::size_t at = 0; at < wide.size(); at += Piece) {
    const DWORD count = static_cast<DWORD>(std::min(Piece, wide.size() - at));
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + at, count, &written, nullptr)) return false;
  }
  return true;
}

// The console API does what a terminal does with the controls; it works on every Windows
// console, also one without escape sequences or that takes the mode and ignores it.
bool WriteToConsole(HANDLE console, std::string_view text) {
  const std::lock_guard lock(consoleMutex);
  for (const ConsoleStep& step : ConsoleSteps(text)) {
    if (step.kind == ConsoleStep::Kind::Text) {
      if (!WriteWide(console, step.text)) return false;
      continue;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console, &info)) return false;
    COORD at = info.dwCursorPosition;
    if (step.kind == ConsoleStep::Kind::Up) {
      at.Y = static_cast<SHORT>(std::max(0, at.Y - step.lines));
      ::SetConsoleCursorPosition(console, at);
    } else {
      DWORD done = 0;
      const COORD lineStart{0, at.Y};
      const DWORD width = static_cast<DWORD>(info.dwSize.X);
      ::FillConsoleOutputCharacterW(console, L' ', width, lineStart, &done);
      ::FillConsoleOutputAttribute(console, info.wAttributes, width, lineStart, &done);
    }
  }
  return true;
}

// std::cout or std::cerr on a console: each text at once, but a character cut between two
// writes waits for its rest.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(StandardStream stream) : stream_(stream) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return Put({&byte, 1}) ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    return Put({text, static_cast<std::size_t>(count)}) ? count : 0;
  }

 private:
  bool Put(std::string_view text) {
    waiting_.append(text);
    const std::size_t whole = WholeUtf8Length(waiting_);
    if (whole == 0) return true;
    const bool written = WriteStandard(stream_, std::string_view(waiting_).substr(0, whole));
    waiting_.erase(0, whole);
    return written;
  }

  const StandardStream stream_;
  std::string waiting_;
};

ConsoleBuffer consoleOut(StandardStream::Out);
ConsoleBuffer consoleErr(StandardStream::Err);
std::streambuf* coutBefore = nullptr;
std::streambuf* cerrBefore = nullptr;

}  // namespace

ConsoleSession::ConsoleSession() {
  if (IsConsole(StandardHandle(StandardStream::Out))) coutBefore = std::cout.rdbuf(&consoleOut);
  if (IsConsole(StandardHandle(StandardStream::Err))) cerrBefore = std::cerr.rdbuf(&consoleErr);
}

ConsoleSession::~ConsoleSession() {
  if (coutBefore != nullptr) std::cout.rdbuf(coutBefore);
  if (cerrBefore != nullptr) std::cerr.rdbuf(cerrBefore);
}

bool WriteStandard(StandardStream stream, std::string_view text) {
  const HANDLE handle = StandardHandle(stream);
  if (IsConsole(handle)) return WriteToConsole(handle, text);
  std::FILE* file = stream == StandardStream::Out ? stdout : stderr;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(os::WideToUtf8(words[i]));
  ::LocalFree(words);
  return arguments;
}

// NUL is a character device too, which _isatty takes for a terminal.
bool StdoutIsTerminal() { return IsConsole(StandardHandle(StandardStream::Out)); }

bool StdinIsTerminal() { return IsConsole(::GetStdHandle(STD_INPUT_HANDLE)); }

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
  return os::WideToUtf8(wide);
}

}  // namespace host
