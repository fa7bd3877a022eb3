/*
 * Reads a console's text back row by row, from the buffer's top to the cursor.
 */
#include "tests/support/ConsoleScreen.h"

#include "platform/os/WideText.h"

std::vector<std::string> ConsoleScreenLines(HANDLE screen) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::vector<std::string> lines;
  if (!::GetConsoleScreenBufferInfo(screen, &info)) return lines;
  for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
    std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
    DWORD read = 0;
    ::ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, COORD{0, y}, &read);
    line.resize(read);
    // On a blank row npos + 1 wraps to 0, so the whole row is erased.
    line.erase(line.find_last_not_of(L' ') + 1);
    lines.push_back(os::WideToUtf8(line));
  }
  return lines;
}
