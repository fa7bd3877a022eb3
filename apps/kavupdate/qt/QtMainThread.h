#pragma once

#include <functional>

#include "core/worker/Thread.h"

// The synchronized call on Qt's GUI thread: a worker's procedure is queued to the event
// loop and the worker blocks until it has run.
class TQtMainThread final : public TMainThread {
 public:
  void RunAndWait(const std::function<void()>& procedure) override;
};
