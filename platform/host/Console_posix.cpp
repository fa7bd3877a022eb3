#include <iconv.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host/ChildProcess.h"
#include "platform/host/Console.h"

namespace host {

ConsoleSession::ConsoleSession() { IgnoreGoneReaders(); }

// A POSIX terminal shows UTF-8 and carries out the controls itself; nothing to put back.
ConsoleSession::~ConsoleSession() = default;

bool WriteStandard(StandardStream stream, std::string_view text) {
  std::FILE* file = stream == StandardStream::Out ? stdout : stderr;
  return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

std::size_t TerminalColumns() {
  winsize size{};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

std::string Cp932ToUtf8(const std::string& bytes) {
  static constexpr char Replacement[] = "\xEF\xBF\xBD";
  const iconv_t codec = ::iconv_open("UTF-8", "CP932");
  if (codec == reinterpret_cast<iconv_t>(-1)) return bytes;
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buffer[256];
  while (inLeft > 0) {
    char* to = buffer;
    std::size_t toLeft = sizeof buffer;
    const std::size_t done = ::iconv(codec, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
      // An invalid or cut-off sequence: replace one byte and go on after it.
      out += Replacement;
      ++in;
      --inLeft;
    }
  }
  ::iconv_close(codec);
  return out;
}

}  // namespace host
