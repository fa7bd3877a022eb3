#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/store/RecordStore.h"
#include "services/store/SpoolFolder.h"

// How long a record writer waits for what. A store gives a call up itself, as failed, once
// it has waited StoreWaitAtMost for its server; the writer does not wait that long for it.
struct RecordWriterTiming {
  // A store call that takes longer is taken as a store that does not answer: rows made
  // meanwhile go to the spool at once, and the program's end does not wait for it (and says
  // so). A call the store gives up is tried again, as every failed one, after retryEvery.
  std::chrono::milliseconds answerWithin{1000};
  // How long a failed write waits before it is tried again.
  std::chrono::milliseconds retryEvery{2000};
  // How often the units in progress are written again, which renews their leases.
  std::chrono::milliseconds renewEvery{LeaseRenewMs};
};

// The record writer's time and its waits: the steady clock in the programs; tests move their
// own, so that none of them waits for real.
class RecordClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~RecordClock() = default;
  virtual TimePoint Now() = 0;
  // Waits on `changed` until it is notified or `until` comes; TimePoint::max() never comes.
  virtual void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                         TimePoint until) = 0;
  // `wake` is called whenever the time jumps, which a real clock's never does.
  virtual void OnJump(std::function<void()> wake) = 0;

  static std::shared_ptr<RecordClock> Steady();
};

// Writes a bench's unit rows on a thread of its own, in the order they were made, so that a
// slow, failing or hung store never holds up a unit, a station's table or the program's
// end. A row the store will not take waits: in memory, and at once in this writer's spool,
// so that a killed program loses nothing; it is written, in order, as soon as the store
// takes rows again, and then the spool goes. Before its first row the writer delivers the
// spools that writers now gone left for its store, then marks the units they abandoned as
// interrupted and tells of each. While units are in progress it writes them again now and
// then (their duration so far), which renews their leases.
class RecordWriter {
 public:
  using Notice = std::function<void(const std::string&)>;
  // The rows of the units in progress, as they stand now.
  using OpenRows = std::function<std::vector<UnitRecord>()>;

  using Timing = RecordWriterTiming;

  // Writes into `store`, spooling in `spools` (claimed as this writer's), once started.
  RecordWriter(std::unique_ptr<RecordStore> store, std::unique_ptr<records::SpoolFolder> spools,
               Timing timing = {}, std::shared_ptr<RecordClock> clock = RecordClock::Steady());
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // The writer id that leases name.
  const std::string& Writer() const;
  // Starts writing, before the first unit starts: `notice` tells the operator, from the
  // writer's own thread; `open` gives the units whose leases are to be renewed.
  void Start(Notice notice, OpenRows open);
  // Queues a row; from any thread, never waiting for the store.
  void Write(const UnitRecord& row);
  // Whether every row queued so far is in the store.
  bool AllWritten();
  // Waits until every row is written while the store answers in time, then
  // leaves: a row not written by then stays in the spool for the next kavflash, which the
  // notice tells (from the caller's thread) when the store has not answered. Renewal
  // stops first. True when every row was written.
  bool Close();
  // How many units have a row that was kept nowhere: neither the store nor a file beside
  // the spools took it. Known once closed.
  std::size_t Unkept();
  // Whether a row queued so far is held by this program's memory alone, or was kept nowhere,
  // that no earlier call said. Answered once the writer knows: when the store has taken the
  // rows, the spool holds them, or the store failed or takes longer to answer than it is given.
  bool Unsaved();

  struct State;

 private:
  std::shared_ptr<State> state_;
};
