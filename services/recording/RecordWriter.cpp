#include "services/recording/RecordWriter.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/host/Files.h"
#include "platform/host/ProcessRunning.h"
#include "services/recording/Recording.h"
#include "services/store/Liveness.h"
#include "services/text/Catalog.h"

namespace {

using TimePoint = RecordClock::TimePoint;

class SteadyClock final : public RecordClock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                 TimePoint until) override {
    if (until == TimePoint::max()) {
      changed.wait(lock);
    } else {
      changed.wait_until(lock, until);
    }
  }
  void OnJump(std::function<void()>) override {}
};

// How many rows of an old spool go to the store in one call.
constexpr std::size_t DeliverAtOnce = 500;

std::string Delivered(std::size_t count, const std::string& store) {
  const std::string counted = std::to_string(count);
  return count == 1 ? Message("{1} spooled record delivered to {2}", {counted, store})
                    : Message("{1} spooled records delivered to {2}", {counted, store});
}

}  // namespace

std::shared_ptr<RecordClock> RecordClock::Steady() {
  static const std::shared_ptr<RecordClock> steady = std::make_shared<SteadyClock>();
  return steady;
}

struct RecordWriter::State {
  struct Pending {
    UnitRecord row;
    bool spooled = false;
  };

  State(std::unique_ptr<RecordStore> recordStore, std::unique_ptr<records::SpoolFolder> folder,
        Timing times, std::shared_ptr<RecordClock> time)
      : store(std::move(recordStore)),
        spools(std::move(folder)),
        timing(times),
        clock(std::move(time)),
        identity(store->Identity()),
        writer(spools->Writer()) {}

  // A store call, with the time it began kept for those who wait on it.
  template <typename Call>
  auto Ask(std::unique_lock<std::mutex>& lock, Call call) {
    busySince = clock->Now();
    // Whoever waits for the store now has an end to wait for.
    changed.notify_all();
    lock.unlock();
    auto answer = call();
    lock.lock();
    busySince.reset();
    changed.notify_all();
    return answer;
  }

  // When the call in progress is taken as one that the store does not answer.
  TimePoint HungAt() const {
    return busySince ? *busySince + timing.answerWithin : TimePoint::max();
  }
  bool Hung() const { return clock->Now() >= HungAt(); }

  // Every waiting row that the spool does not hold yet goes there; false, after saying so
  // (and `why` the store would not take them), when they cannot.
  bool SpoolPending(const std::string& why = {}) {
    std::vector<UnitRecord> rows;
    for (const Pending& waiting : pending) {
      if (!waiting.spooled) rows.push_back(waiting.row);
    }
    if (rows.empty()) return true;
    // Whoever waits to know where the rows are knows now.
    changed.notify_all();
    if (const Result<> appended = spools->Append(identity, rows); !appended) {
      Tell(why.empty() ? Message("{1}; the records wait in memory until {2} can take them",
                                 {appended.Reason(), store->Shown()})
                       : Message("{1}; {2}; the records wait in memory until {3} can take them",
                                 {why, appended.Reason(), store->Shown()}));
      return false;
    }
    spoolHolds = true;
    for (Pending& waiting : pending) waiting.spooled = true;
    return true;
  }

  bool InMemoryOnly() const {
    return std::any_of(pending.begin(), pending.end(),
                       [](const Pending& waiting) { return !waiting.spooled; });
  }

  void Tell(const std::string& text) {
    // Once the program has gone on to end, whatever the notice reached may be gone.
    if (abandoned || text == told) return;
    told = text;
    if (notice) notice(text);
  }

  // Keeps a row that the store refused beside the spools, for a person to put right.
  void SetAside(const UnitRecord& row, const std::string& reason) {
    if (const Result<> kept = spools->SetAside(identity, row, reason); !kept) {
      Tell(Message("{1}; {2}, so the record of the unit started on {3} at {4} is kept nowhere",
                   {reason, kept.Reason(), row.device, row.startedAt}));
      unkept.insert(row.id);
      return;
    }
    Tell(Message(
        "{1}; the record of the unit started on {2} at {3} is kept in {4} and the "
        "records after it go on",
        {reason, row.device, row.startedAt, host::Utf8OfPath(spools->RefusedOf(identity))}));
  }

  // What became of the lines of a spool that are no rows, once its rows are in the store.
  void TellUnread(const std::filesystem::path& spool, const Result<std::size_t>& kept) {
    if (!kept) {
      Tell(kept.Reason());
    } else if (*kept > 0) {
      const std::string counted = std::to_string(*kept);
      const std::string from = host::Utf8OfPath(spool);
      const std::string into = host::Utf8OfPath(records::SpoolFolder::UnreadOf(spool));
      Tell(*kept == 1 ? Message("{1} line of {2} cannot be read as records; kept in {3}",
                                {counted, from, into})
                      : Message("{1} lines of {2} cannot be read as records; kept in {3}",
                                {counted, from, into}));
    }
  }

  // Delivers `rows` of a spool left by `leftBy`, DeliverAtOnce at a time; those the store
  // refuses for what they are go aside, into `setAside`. False when the store takes none
  // now, or the program ends first.
  bool Deliver(std::unique_lock<std::mutex>& lock, const std::vector<UnitRecord>& rows,
               const std::string& leftBy, std::set<std::string>& setAside) {
    for (std::size_t at = 0; at < rows.size(); at += DeliverAtOnce) {
      if (abandoned) return false;
      const std::vector<UnitRecord> batch(
          rows.begin() + static_cast<std::ptrdiff_t>(at),
          rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + DeliverAtOnce)));
      const PutResult all = Ask(lock, [&] { return store->PutAll(batch, leftBy); });
      if (all) continue;
      if (!all.WhyNot().rowRefused) return false;
      // One of them is against the store's rules: one by one, to find it.
      for (const UnitRecord& row : batch) {
        const PutResult put = Ask(lock, [&] { return store->Put(row, leftBy); });
        if (!put && put.WhyNot().rowRefused) {
          SetAside(row, put.Reason());
          setAside.insert(row.id);
        } else if (!put) {
          return false;
        }
      }
    }
    return true;
  }

  // What earlier writers left undone: their spools, then their units. Meanwhile the rows
  // of this writer's own units go to its spool at once, since that may take long.
  void TakeOver(std::unique_lock<std::mutex>& lock) {
    delivering = true;
    std::size_t delivered = 0;
    std::vector<UnitRecord> ended;
    for (records::LeftSpool& left : spools->TakeLeft(identity)) {
      const records::EndedSpool rows = records::RowsOfEndedWriter(left.rows);
      std::set<std::string> setAside;
      if (!Deliver(lock, rows.rows, left.writer, setAside)) break;
      for (const UnitRecord& row : rows.rows) {
        if (rows.interrupted.contains(row.id) && !setAside.contains(row.id)) ended.push_back(row);
      }
      // Every row of a unit delivered counts, its earlier states too.
      delivered += static_cast<std::size_t>(
          std::count_if(left.rows.begin(), left.rows.end(),
                        [&](const UnitRecord& row) { return !setAside.contains(row.id); }));
      TellUnread(left.path, records::SpoolFolder::Delivered(left));
    }
    delivering = false;
    changed.notify_all();
    if (delivered > 0) Tell(Delivered(delivered, store->Shown()));
    for (const UnitRecord& unit : ended) Tell(InterruptedNotice(unit));
    if (abandoned) return;
    const Result<std::vector<OpenUnit>> open = Ask(lock, [&] { return store->OpenUnits(); });
    if (!open) return;
    std::vector<std::string> ids;
    std::vector<UnitRecord> left;
    for (const OpenUnit& unit : *open) {
      if (records::UnitAbandoned(unit, spools->StateOf(unit.writer), host::HostName(),
                                 host::ProcessRunning)) {
        ids.push_back(unit.row.id);
        left.push_back(unit.row);
      }
    }
    if (!ids.empty() && !Ask(lock, [&] { return store->MarkInterrupted(ids); })) return;
    for (const UnitRecord& unit : left) Tell(InterruptedNotice(unit));
    spools->ForgetEnded();
  }

  void Run() {
    std::unique_lock lock(mutex);
    TakeOver(lock);
    auto renewAt = clock->Now() + timing.renewEvery;
    // When a failed write is tried again; min() while writes succeed.
    TimePoint retryAt = TimePoint::min();
    std::size_t sinceFailure = 0;
    while (!abandoned) {
      if (!pending.empty() && clock->Now() >= retryAt) {
        const UnitRecord row = pending.front().row;
        const PutResult put = Ask(lock, [&] { return store->Put(row, spools->Writer()); });
        // A row that the store refuses for what it holds would hold up every row behind it.
        if (put || put.WhyNot().rowRefused) {
          if (!put) SetAside(row, put.Reason());
          // A newer state of the unit that came meanwhile is written next.
          if (pending.front().row == row) pending.pop_front();
          retryAt = TimePoint::min();
          if (spoolHolds && put) ++sinceFailure;
          if (pending.empty() && spoolHolds) {
            TellUnread(spools->SpoolOf(identity), spools->Remove(identity));
            spoolHolds = false;
            if (sinceFailure > 0) Tell(Delivered(sinceFailure, store->Shown()));
            sinceFailure = 0;
          }
        } else {
          retryAt = clock->Now() + timing.retryEvery;
          if (SpoolPending(put.Reason())) {
            Tell(Message("{1}; records are kept in {2} until it can take them",
                         {put.Reason(), host::Utf8OfPath(spools->SpoolOf(identity))}));
          }
        }
        failing = retryAt != TimePoint::min();
        continue;
      }
      if (closing && pending.empty()) break;
      // A lease cannot be renewed in a store that fails; the spool need not grow meanwhile.
      if (clock->Now() >= renewAt && renew && !closing && !failing) {
        const OpenRows rows = renew;
        lock.unlock();
        const std::vector<UnitRecord> open = rows();
        lock.lock();
        for (const UnitRecord& row : open) Queue(row);
        renewAt = clock->Now() + timing.renewEvery;
        continue;
      }
      // With no units to renew, only a row or the end wakes the writer.
      const TimePoint until = failing ? retryAt : renew ? renewAt : TimePoint::max();
      clock->WaitUntil(changed, lock, until);
    }
    done = true;
    changed.notify_all();
  }

  // Lets the store and the spools go, once the thread has ended.
  void Release() {
    const std::lock_guard lock(mutex);
    store.reset();
    spools.reset();
  }

  // A newer state of a unit replaces the one that waits.
  void Queue(const UnitRecord& row) {
    for (Pending& waiting : pending) {
      if (waiting.row.id == row.id) {
        waiting = {row, false};
        return;
      }
    }
    pending.push_back({row, false});
  }

  // Let go once the writer has closed and its thread has ended: a file store's side files
  // and the spools' lock go with them.
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<records::SpoolFolder> spools;
  const Timing timing;
  const std::shared_ptr<RecordClock> clock;
  Notice notice;
  const std::string identity;
  const std::string writer;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Pending> pending;
  OpenRows renew;
  std::optional<TimePoint> busySince;
  std::string told;
  // The units whose rows neither the store, nor the spool or the file of refused rows, took.
  std::set<std::string> unkept;
  // How many of them Unsaved has said.
  std::size_t unkeptSaid = 0;
  bool failing = false;
  // Spools that earlier writers left are being delivered.
  bool delivering = false;
  bool spoolHolds = false;
  bool closing = false;
  bool abandoned = false;
  bool done = false;
  std::thread thread;
};

RecordWriter::RecordWriter(std::unique_ptr<RecordStore> store,
                           std::unique_ptr<records::SpoolFolder> spools, Timing timing,
                           std::shared_ptr<RecordClock> clock)
    : state_(std::make_shared<State>(std::move(store), std::move(spools), timing, clock)) {
  state_->spools->Claim();
  // What falls due at the new time is done at once.
  clock->OnJump([weak = std::weak_ptr<State>(state_)] {
    if (const std::shared_ptr<State> state = weak.lock()) {
      const std::lock_guard lock(state->mutex);
      state->changed.notify_all();
    }
  });
}

RecordWriter::~RecordWriter() { Close(); }

const std::string& RecordWriter::Writer() const { return state_->writer; }

void RecordWriter::Start(Notice notice, OpenRows open) {
  const std::lock_guard lock(state_->mutex);
  state_->notice = std::move(notice);
  state_->renew = std::move(open);
  // The thread keeps the state alive: a store that never answers may outlive this object.
  state_->thread = std::thread([state = state_] { state->Run(); });
}

void RecordWriter::Write(const UnitRecord& row) {
  State& s = *state_;
  const std::lock_guard lock(s.mutex);
  // After the end nothing keeps it.
  if (!s.spools) {
    s.unkept.insert(row.id);
    return;
  }
  s.Queue(row);
  // A store that fails, does not answer or is busy with old spools must not hold the row
  // only in memory.
  if (s.failing || s.delivering || s.Hung()) s.SpoolPending();
  s.changed.notify_all();
}

std::size_t RecordWriter::Unkept() {
  const std::lock_guard lock(state_->mutex);
  return state_->unkept.size();
}

bool RecordWriter::Unsaved() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  while (s.InMemoryOnly() && !s.failing && !s.Hung() && !s.done && s.thread.joinable()) {
    s.clock->WaitUntil(s.changed, lock, s.HungAt());
  }
  // Rows made while the store does not answer go to the spool, as Write sends them.
  if (s.Hung()) s.SpoolPending();
  const bool unkept = s.unkept.size() > s.unkeptSaid;
  s.unkeptSaid = s.unkept.size();
  return unkept || (s.InMemoryOnly() && (s.failing || s.Hung()));
}

bool RecordWriter::AllWritten() {
  const std::lock_guard lock(state_->mutex);
  return state_->pending.empty() && !state_->busySince;
}

bool RecordWriter::Close() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  if (!s.thread.joinable()) return s.pending.empty();
  s.closing = true;
  s.renew = nullptr;
  s.changed.notify_all();
  // Old spools are not worth waiting for long: what is left of them, and this run's rows,
  // wait in the spools for the next kavflash.
  const TimePoint leaveDelivery = s.clock->Now() + s.timing.answerWithin;
  const auto waitFor = [&] {
    return s.done || s.failing || s.Hung() || (s.delivering && s.clock->Now() >= leaveDelivery);
  };
  while (!waitFor()) {
    s.clock->WaitUntil(s.changed, lock,
                       s.delivering ? std::min(s.HungAt(), leaveDelivery) : s.HungAt());
  }
  if (s.done) {
    lock.unlock();
    s.thread.join();
    s.Release();
    return true;
  }
  // Only a call that the store does not answer is left behind; the thread ends with it.
  const bool stuck = s.Hung();
  if (!stuck && s.delivering && s.SpoolPending()) {
    s.Tell(
        Message("the spooled records of earlier runs take longer to deliver to {1} than this "
                "run took: the rest of them, and this run's in {2}, wait for the next kavflash",
                {s.store->Shown(), host::Utf8OfPath(s.spools->SpoolOf(s.identity))}));
  }
  // Said while the notice still reaches someone: the end comes before the store's answer.
  if (stuck && s.SpoolPending()) {
    s.Tell(
        Message("{1} does not answer; the records are kept in {2} for the next kavflash to "
                "deliver",
                {s.store->Shown(), host::Utf8OfPath(s.spools->SpoolOf(s.identity))}));
  }
  s.SpoolPending();
  s.abandoned = true;
  s.changed.notify_all();
  const bool written = s.pending.empty();
  for (const State::Pending& waiting : s.pending) {
    if (!waiting.spooled) s.unkept.insert(waiting.row.id);
  }
  lock.unlock();
  if (stuck) {
    s.thread.detach();
  } else {
    s.thread.join();
    s.Release();
  }
  return written;
}
