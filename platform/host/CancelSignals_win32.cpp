// The console runs its control handler on a thread of its own, in ordinary context.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>

#include "platform/host/CancelSignals.h"

namespace host {

struct CancelSignalWatch::State {
  std::function<void()> onRequest;
};

namespace {

std::atomic<CancelSignalWatch::State*> watching{nullptr};

BOOL WINAPI Forward(DWORD event) {
  CancelSignalWatch::State* state = watching.load();
  if (state == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      state->onRequest();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

CancelSignalWatch::CancelSignalWatch(std::function<void()> onRequest)
    : state_(std::make_unique<State>()) {
  state_->onRequest = std::move(onRequest);
  watching.store(state_.get());
  ::SetConsoleCtrlHandler(Forward, TRUE);
}

CancelSignalWatch::~CancelSignalWatch() {
  ::SetConsoleCtrlHandler(Forward, FALSE);
  watching.store(nullptr);
}

}  // namespace host
