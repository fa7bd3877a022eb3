#include "core/worker/Thread.h"

#include <exception>

namespace {
TMainThread* InstalledMainThread = nullptr;
}

void InstallMainThread(TMainThread* mainThread) { InstalledMainThread = mainThread; }

TThread::~TThread() { WaitFor(); }

void TThread::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TThread::Start(std::function<void()> body) {
  thread_ = std::thread([this, body = std::move(body)] {
    body();
    finished_.store(true, std::memory_order_release);
    if (InstalledMainThread != nullptr) InstalledMainThread->ThreadFinished();
  });
}

void TThread::Synchronize(const std::function<void()>& procedure) {
  std::exception_ptr raised;
  InstalledMainThread->RunAndWait([&] {
    try {
      procedure();
    } catch (...) {
      raised = std::current_exception();
    }
  });
  if (raised) std::rethrow_exception(raised);
}
