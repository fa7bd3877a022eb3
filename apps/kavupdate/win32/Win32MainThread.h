#pragma once

#include <windows.h>

#include <functional>

#include "core/worker/Thread.h"

// The synchronized call on the thread that creates it: a worker hands its procedure over
// with SendMessageW to a message-only window of that thread and blocks until it has run.
// The thread runs it whenever it takes messages: in its loop, a modal box or a wait.
class TWin32MainThread final : public TMainThread {
 public:
  TWin32MainThread();
  ~TWin32MainThread() override;
  TWin32MainThread(const TWin32MainThread&) = delete;
  TWin32MainThread& operator=(const TWin32MainThread&) = delete;

  void RunAndWait(const std::function<void()>& procedure) override;

 private:
  DWORD threadId_;
  HWND window_;
};
