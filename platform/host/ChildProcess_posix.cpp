#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/host/ChildProcess.h"

extern char** environ;

namespace host {

void IgnoreGoneReaders() { ::signal(SIGPIPE, SIG_IGN); }

namespace {

bool MakePipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

std::string ErrorText(int error) {
  if (error == ENOENT) return "no such program";
  std::string text = std::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments) {
  startFailure_.clear();
  int in[2], out[2], err[2];
  if (!MakePipe(in)) {
    startFailure_ = ErrorText(errno);
    return false;
  }
  if (!MakePipe(out)) {
    startFailure_ = ErrorText(errno);
    ::close(in[0]), ::close(in[1]);
    return false;
  }
  if (!MakePipe(err)) {
    startFailure_ = ErrorText(errno);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  // Its own process group: the terminal's Ctrl-C reaches only this program, which passes
  // it on.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  if (failed != 0) {
    startFailure_ = ErrorText(failed);
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return false;
  }
  process_ = pid;
  input_ = in[1];
  output_.handle = out[0];
  error_.handle = err[0];
  return true;
}

bool ChildProcess::ReadSome(Stream& stream) {
  if (stream.handle == -1) return false;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(stream.handle), buffer, sizeof buffer);
    if (got > 0) {
      stream.pending.append(buffer, static_cast<std::size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

bool ChildProcess::WriteInput(std::string_view text) {
  while (!text.empty() && input_ != -1) {
    const ssize_t written = ::write(static_cast<int>(input_), text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return text.empty();
}

void ChildProcess::CloseHandle(std::intptr_t& handle) {
  if (handle != -1) ::close(static_cast<int>(handle));
  handle = -1;
}

int ChildProcess::Wait() {
  if (waited_ || process_ == -1) return exitCode_;
  int status = 0;
  while (::waitpid(static_cast<pid_t>(process_), &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode_;
}

std::string CurrentProgramPath() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace host
