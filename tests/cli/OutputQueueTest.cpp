// kavflash's standard output: a reader that is slow or gone never holds up the caller.

#include "cli/OutputQueue.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A reader that takes nothing until it is let go, like a pipe nobody drains.
class HeldReader {
 public:
  TOutputQueue::Sink Sink() {
    return [this](const std::string& text) {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [this] { return open_; });
      written_.push_back(text);
      return !gone_;
    };
  }
  void Release(bool gone = false) {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
      gone_ = gone;
    }
    released_.notify_all();
  }
  std::vector<std::string> Written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  bool gone_ = false;
  std::vector<std::string> written_;
};

TEST(OutputQueueTest, AHeldReaderGetsEveryLineAndTheNewestProgress) {
  HeldReader reader;
  {
    TOutputQueue out(reader.Sink());
    out.Text("status A\n");
    for (int percent = 0; percent <= 100; ++percent) {
      out.Progress(std::to_string(percent) + " %\n");
    }
    out.Text("status B\n");
    out.Progress("a\n");
    out.Progress("b\n");
    out.Text("result\n");
    // Every call above returned while the reader took nothing.
    reader.Release();
    out.Flush();
  }
  const std::vector<std::string> written = reader.Written();
  // The first text may already be in the reader's hands; after it the queue coalesced.
  const std::vector<std::string> expected = {"status A\n", "100 %\n", "status B\n", "b\n",
                                             "result\n"};
  EXPECT_EQ(written, expected);
}

TEST(OutputQueueTest, OutputThatIsGoneDropsTheRestWithoutWaiting) {
  HeldReader reader;
  TOutputQueue out(reader.Sink());
  out.Text("first\n");
  reader.Release(/*gone=*/true);
  out.Flush();
  out.Text("second\n");
  out.Progress("50 %\n");
  out.Flush();
  EXPECT_EQ(reader.Written(), std::vector<std::string>{"first\n"});
}

}  // namespace
