#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A child process of this program, with pipes to its standard input, output and error.
// Reads block; a supervisor reads each output from a thread of its own. The child has a
// process group of its own, so the terminal's Ctrl-C reaches only its parent.
namespace host {

// For the life of the program: a write to a pipe whose reader has gone (a child that has
// ended) fails instead of ending the program. SIGPIPE ignored on POSIX; Windows has none.
void IgnoreGoneReaders();

class ChildProcess {
 public:
  enum class Output { Standard, Error };

  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Closes the pipes and waits for the child to end.
  ~ChildProcess();

  // Starts `program` with `arguments` (not including the program itself); false when it
  // could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& arguments);
  // Why the latest Start failed, in a few English words ("too many open files", "no such
  // program").
  const std::string& StartFailure() const { return startFailure_; }
  // The next line the child wrote to `output`, without its line feed; false once that
  // output has ended and nothing is left.
  bool ReadLine(Output output, std::string& line);
  // Writes to the child's input; false when the child no longer reads it (a program that
  // writes to children calls IgnoreGoneReaders first).
  bool WriteInput(std::string_view text);
  void CloseInput();
  // Waits for the child to end and returns its exit code; -1 when it was killed.
  int Wait();

 private:
  struct Stream {
    std::intptr_t handle = -1;
    std::string pending;
  };
  bool ReadSome(Stream& stream);
  void CloseHandle(std::intptr_t& handle);

  std::intptr_t process_ = -1;
  std::intptr_t input_ = -1;
  Stream output_;
  Stream error_;
  std::string startFailure_;
  int exitCode_ = -1;
  bool waited_ = false;
};

// The path of the program this process runs, to start it again as a child.
std::string CurrentProgramPath();

}  // namespace host
