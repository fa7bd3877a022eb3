// The handler only writes the signal's number into a pipe; a thread reads it and calls
// back in ordinary context, where locks and output are allowed.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <thread>

#include "platform/host/CancelSignals.h"

namespace host {

namespace {

constexpr int Watched[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// What the watch's end writes to wake its own thread.
constexpr unsigned char StopByte = 0;

std::atomic<int> wakeFd{-1};

extern "C" void Forward(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(wakeFd.load(), &byte, 1);
  errno = savedErrno;
}

}  // namespace

struct CancelSignalWatch::State {
  std::function<void()> onRequest;
  int pipe[2] = {-1, -1};
  struct sigaction before[std::size(Watched)] = {};
  std::thread thread;
};

CancelSignalWatch::CancelSignalWatch(std::function<void()> onRequest)
    : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  if (::pipe2(state_->pipe, O_CLOEXEC) != 0) return;
  wakeFd.store(state_->pipe[1]);
  struct sigaction action {};
  action.sa_handler = Forward;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(Watched); ++i) {
    ::sigaction(Watched[i], &action, &state_->before[i]);
  }
  state_->thread = std::thread([state = state_.get()] {
    unsigned char byte = 0;
    for (;;) {
      const ssize_t got = ::read(state->pipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == StopByte) return;
      state->onRequest();
    }
  });
}

CancelSignalWatch::~CancelSignalWatch() {
  if (!state_->thread.joinable()) return;
  for (std::size_t i = 0; i < std::size(Watched); ++i) {
    ::sigaction(Watched[i], &state_->before[i], nullptr);
  }
  const unsigned char stop = StopByte;
  [[maybe_unused]] const ssize_t ignored = ::write(state_->pipe[1], &stop, 1);
  state_->thread.join();
  wakeFd.store(-1);
  ::close(state_->pipe[0]);
  ::close(state_->pipe[1]);
}

}  // namespace host
