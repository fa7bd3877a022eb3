// The command line's synchronized call: a worker's procedures run one at a time, in
// order, each before its call returns, and never while the main thread looks at state.

#include "core/worker/SyncQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(SyncQueueTest, ProceduresRunInOrderAndNeverBesideTheMainThread) {
  constexpr int Calls = 2000;
  TSyncQueue mainThread;
  std::vector<int> seen;  // touched only as the main thread
  std::atomic<bool> inProcedure{false};
  bool overlapped = false;

  std::thread worker([&] {
    for (int i = 0; i < Calls; ++i) {
      mainThread.RunAndWait([&, i] {
        inProcedure = true;
        seen.push_back(i);
        inProcedure = false;
      });
      // Returned only after the procedure ran.
      if (seen.size() != static_cast<std::size_t>(i) + 1) overlapped = true;
    }
  });
  const bool ended = mainThread.RunUntil(
      [&] {
        if (inProcedure) overlapped = true;
        return seen.size() == Calls;
      },
      std::chrono::seconds(60));
  worker.join();

  ASSERT_TRUE(ended);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < Calls; ++i) ASSERT_EQ(seen[i], i);
}

}  // namespace
