// kavflash's standard output: a reader that is slow or gone never holds up the caller.

#include "apps/kavflash/console/OutputQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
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

// Records what it is given at once, as a reader that keeps up does.
class Recorder {
 public:
  TOutputQueue::Sink Sink() {
    return [this](const std::string& text) {
      const std::lock_guard lock(mutex_);
      written_.push_back(text);
      return true;
    };
  }
  std::vector<std::string> Written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> written_;
};

TEST(OutputQueueTest, ProgressIsWrittenAtMostOncePerIntervalAndNeverLost) {
  Recorder reader;
  {
    TOutputQueue out(reader.Sink(), std::chrono::hours(1));
    out.Progress("0 %\n");
    out.Flush();
    out.Progress("1 %\n");
    out.Progress("2 %\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(reader.Written(), std::vector<std::string>{"0 %\n"}) << "held for the interval";
    // A text takes the newest waiting progress along, in order.
    out.Text("status\n");
    out.Flush();
    out.Progress("3 %\n");
    out.Flush();
    out.Progress("4 %\n");
  }
  const std::vector<std::string> expected = {"0 %\n", "2 %\n", "status\n", "3 %\n", "4 %\n"};
  EXPECT_EQ(reader.Written(), expected) << "a flush and the end write waiting progress at once";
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
