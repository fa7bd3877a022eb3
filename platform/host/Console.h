#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the command line needs of the OS beyond the C++ library.
namespace host {

// For the life of a command-line program: what std::cout and std::cerr print reaches a
// Windows console as its own wide text (whatever its code page; files and pipes get UTF-8
// as before), and a write to a reader that has gone fails instead of ending the program
// (SIGPIPE ignored on POSIX).
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
};

enum class StandardStream { Out, Err };

// Writes UTF-8 text on standard output or error at once: to a terminal or Windows console
// as it shows text, with the cursor controls of ConsoleSteps carried out; to a file or
// pipe as it is. False when the reader has gone.
bool WriteStandard(StandardStream stream, std::string_view text);

// The program's arguments, the program's name first, as UTF-8: on Windows read from the
// wide command line, so that a name in any script reaches the program whatever the code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether standard output is a terminal or console (progress bars) or a file, pipe or
// device (plain lines).
bool StdoutIsTerminal();
// Whether standard input is a terminal or console, where a person is to be asked.
bool StdinIsTerminal();
// How many columns the terminal on standard output has; 80 when that cannot be told.
std::size_t TerminalColumns();

// Text from the device, in code page 932 (Shift-JIS), as UTF-8 for showing; what does
// not decode becomes U+FFFD.
std::string Cp932ToUtf8(const std::string& bytes);

}  // namespace host
