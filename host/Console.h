#pragma once

#include <cstddef>
#include <string>

// What the command line needs of the OS beyond the C++ library.
namespace host {

// For the life of a command-line program: the console shows UTF-8 (on Windows, put back
// as it was when the program ends), and a write to a reader that has gone fails instead
// of ending the program (SIGPIPE ignored on POSIX).
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession() { Restore(); }
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  // Puts the console back now, for a program about to end at once (std::_Exit).
  static void Restore();
};

// Whether standard output is a terminal (progress bars) or a file or pipe (plain lines).
bool StdoutIsTerminal();
// How many columns the terminal on standard output has; 80 when that cannot be told.
std::size_t TerminalColumns();

// Text from the device, in code page 932 (Shift-JIS), as UTF-8 for showing; what does
// not decode becomes U+FFFD.
std::string Cp932ToUtf8(const std::string& bytes);

}  // namespace host
