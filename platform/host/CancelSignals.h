#pragma once

#include <functional>
#include <memory>

namespace host {

// While it lives, the requests of the operating system to stop this program (Ctrl-C,
// SIGTERM, a closed terminal's SIGHUP, Ctrl-\; on Windows Ctrl-C, Ctrl-Break and a closed
// console) call `onRequest` on a thread of its own, in ordinary context, once per request.
class CancelSignalWatch {
 public:
  explicit CancelSignalWatch(std::function<void()> onRequest);
  ~CancelSignalWatch();
  CancelSignalWatch(const CancelSignalWatch&) = delete;
  CancelSignalWatch& operator=(const CancelSignalWatch&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace host
