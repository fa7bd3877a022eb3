#pragma once

#include <atomic>
#include <functional>
#include <thread>

// A thread object in the manner of the class library the worker was designed for: the
// most-derived constructor starts it, and Synchronize hands a procedure to the main
// thread and blocks until it has run there.

// The main thread's side of the synchronized call, installed by the front end.
class TMainThread {
 public:
  virtual ~TMainThread() = default;
  // Runs `procedure` as the main thread: on it, or while it is held back; returns after
  // it has run.
  virtual void RunAndWait(const std::function<void()>& procedure) = 0;
  // A thread body has just returned; a main thread waiting for that looks again.
  virtual void ThreadFinished() {}
};

// Installs the main thread of this process; call before the first worker starts.
void InstallMainThread(TMainThread* mainThread);

class TThread {
 public:
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  virtual ~TThread();

  // True once the thread body has returned.
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  // Waits until the thread body has returned.
  void WaitFor();

 protected:
  TThread() = default;
  // Starts the thread body; the most-derived constructor calls it last.
  void Start(std::function<void()> body);
  virtual void Execute() = 0;
  // Runs `procedure` on the main thread while this thread waits. What the procedure
  // throws is thrown again here.
  static void Synchronize(const std::function<void()>& procedure);

 private:
  std::thread thread_;
  std::atomic<bool> finished_{false};
};
