// The writer between the runs and the store: no row lost or misreported whatever the store
// does, and nothing of the store's trouble reaching the runs.

#include "services/recording/RecordWriter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/host/Files.h"
#include "platform/host/ProcessRunning.h"
#include "services/recording/Recording.h"
#include "services/recording/RecordsReport.h"
#include "services/recording/UnitRecorder.h"
#include "services/store/Spool.h"
#include "services/store/SpoolFolder.h"
#include "tests/services/recording/RecordWriterTest.h"
#include "tests/services/store/FaultyStore.h"
#include "tests/support/IsOk.h"

namespace {

using namespace std::chrono_literals;

// The waits as the programs have them, written out rather than read from the writer, which
// runs with the programs' own timing: a case fails when one of them changes.
const struct {
  std::chrono::milliseconds answerWithin = 1000ms;
  std::chrono::milliseconds retryEvery = 2000ms;
  std::chrono::milliseconds renewEvery = 5000ms;
} Shipped;
const auto Moment = 1ms;

// The writer's time, which only the test moves. Settle waits until the writer has done all
// that is due by now and has begun to wait again.
class ManualClock final : public RecordClock {
 public:
  TimePoint Now() override {
    const std::lock_guard guard(mutex_);
    return now_;
  }
  void WaitUntil(std::condition_variable& changed, std::unique_lock<std::mutex>& lock,
                 TimePoint until) override {
    {
      const std::lock_guard guard(mutex_);
      if (now_ >= until) return;
      ++waits_;
      waited_.notify_all();
    }
    changed.wait(lock);
  }
  void OnJump(std::function<void()> wake) override {
    const std::lock_guard guard(mutex_);
    wakes_.push_back(std::move(wake));
  }

  // Moves the time on without waiting for the writer, which may be held by its store.
  void Advance(std::chrono::milliseconds by) {
    {
      const std::lock_guard guard(mutex_);
      now_ += by;
    }
    Wake();
  }
  // False when the writer has not waited again within ten seconds.
  [[nodiscard]] bool Settle() {
    std::unique_lock guard(mutex_);
    // A wait begun after this mark has seen all that the test did before it.
    const int mark = waits_;
    guard.unlock();
    Wake();
    guard.lock();
    return waited_.wait_for(guard, 10s, [&] { return waits_ > mark; });
  }
  [[nodiscard]] bool Pass(std::chrono::milliseconds by) {
    Advance(by);
    return Settle();
  }

 private:
  void Wake() {
    std::vector<std::function<void()>> wakes;
    {
      const std::lock_guard guard(mutex_);
      wakes = wakes_;
    }
    for (const std::function<void()>& wake : wakes) wake();
  }

  std::mutex mutex_;
  std::condition_variable waited_;
  TimePoint now_{};
  int waits_ = 0;
  std::vector<std::function<void()>> wakes_;
};

UnitRecord Unit(const std::string& id, const std::string& outcome) {
  UnitRecord row;
  row.id = id;
  row.startedAt = "2026-12-17T10:00:00.000Z";
  row.host = "bench1";
  row.pid = 4242;
  row.device = "/dev/ttyUSB0";
  row.outcome = outcome;
  return row;
}

class Writing {
 public:
  Writing(RecordWriterTest& test, const std::filesystem::path& spools,
          const std::string& writer = records::RandomId())
      : test_(test) {
    Result<std::unique_ptr<RecordStore>> real = OpenRecordStore(test.Where(), StoreUse::Write);
    EXPECT_TRUE(real) << real.Reason();
    auto gone = std::make_shared<std::promise<void>>();
    storeGone = gone->get_future().share();
    // The store itself, which may go after this object.
    auto itself = std::make_shared<FaultyStore*>();
    auto faulty = std::make_unique<FaultyStore>(real ? std::move(real).Value() : nullptr,
                                                [gone, ended = callsAtEnd, itself] {
                                                  *ended = (*itself)->Calls();
                                                  gone->set_value();
                                                });
    *itself = store = faulty.get();
    folder = std::make_unique<records::SpoolFolder>(spools, writer);
    spool = folder->SpoolOf(store->Identity());
    refused = folder->RefusedOf(store->Identity());
    writer_ = std::make_unique<RecordWriter>(std::move(faulty), std::move(folder),
                                             RecordWriter::Timing{}, clock);
  }
  void Start(RecordWriter::OpenRows open = {}) {
    writer_->Start(
        [this](const std::string& text) {
          const std::lock_guard lock(mutex_);
          notices_.push_back(text);
        },
        std::move(open));
  }
  RecordWriter& operator*() { return *writer_; }
  RecordWriter* operator->() { return writer_.get(); }
  std::vector<std::string> Notices() {
    const std::lock_guard lock(mutex_);
    return notices_;
  }

  const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  // The writer's store until the writer lets it go, once closed.
  FaultyStore* store = nullptr;
  // How many calls the store had by then.
  const std::shared_ptr<int> callsAtEnd = std::make_shared<int>(-1);
  // Ready once the writer has let its store go, and with it its spool's lock.
  std::shared_future<void> storeGone;
  std::unique_ptr<records::SpoolFolder> folder;
  std::filesystem::path spool;
  std::filesystem::path refused;

 private:
  RecordWriterTest& test_;
  std::mutex mutex_;
  std::vector<std::string> notices_;
  // Last, so that it ends first: its thread tells what it does until then.
  std::unique_ptr<RecordWriter> writer_;
};

std::vector<std::string> Outcomes(const std::vector<UnitRecord>& rows) {
  std::vector<std::string> outcomes;
  for (const UnitRecord& row : rows) outcomes.push_back(row.id + ":" + row.outcome);
  return outcomes;
}

UnitRecord Refused(const std::string& id, const std::string& outcome) {
  UnitRecord row = Unit(id, outcome);
  row.usbSerial = "refused";
  return row;
}

std::vector<std::string> FileLines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The ids of the rows a file of refused records holds, and whether each says why.
std::vector<std::string> RefusedIds(const std::filesystem::path& file) {
  std::vector<std::string> ids;
  for (const std::string& line : FileLines(file)) {
    const nlohmann::json read = nlohmann::json::parse(line, nullptr, false);
    const bool why = read.is_object() &&
                     read.value("refused", "").find("no_refused_serials") != std::string::npos;
    ids.push_back(read.is_object() ? read["row"].value("id", "") + (why ? "" : " (no reason)")
                                   : "unread: " + line);
  }
  return ids;
}

int Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  int lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace

TEST_P(RecordWriterTest, RowsWaitWhileTheStoreFailsAndGoInOrderOnceItTakesThem) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  writing.store->Set({1, true, false});
  writing.Start();
  writing->Write(Unit("a", "in progress"));
  writing->Write(Unit("b", "in progress"));
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_EQ(writing.Notices().size(), 1u);
  writing->Write(Unit("a", "success"));
  // Held in the spool at once, so that a program killed now loses nothing.
  ASSERT_TRUE(std::filesystem::exists(writing.spool));
  EXPECT_EQ(writing.Notices()[0], "disk is full; records are kept in " + writing.spool.string() +
                                      " until it can take them");
  EXPECT_FALSE(writing->AllWritten());

  writing.store->Set({});
  ASSERT_TRUE(writing.clock->Pass(Shipped.retryEvery));
  ASSERT_EQ(writing.Notices().size(), 2u);
  EXPECT_EQ(writing.Notices()[1], "2 spooled records delivered to " + writing.store->Shown());
  EXPECT_EQ(writing.store->Written(), (std::vector<std::string>{"a:success", "b:in progress"}));
  EXPECT_FALSE(std::filesystem::exists(writing.spool));
  EXPECT_TRUE(writing->AllWritten());
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "b:in progress"}));
}

TEST_P(RecordWriterTest, AFailedWriteIsTriedAgainAfterThePauseAndNotBefore) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  writing.Start();
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_EQ(writing.store->Calls(), 1) << "units looked at";
  writing.store->Set({2, false, false});
  writing->Write(Unit("a", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_EQ(writing.store->Calls(), 2);
  ASSERT_TRUE(writing.clock->Pass(Shipped.retryEvery - Moment));
  EXPECT_EQ(writing.store->Calls(), 2) << "tried again before the pause";
  EXPECT_TRUE(writing.store->Written().empty());
  ASSERT_TRUE(writing.clock->Pass(Moment));
  EXPECT_EQ(writing.store->Written(), std::vector<std::string>{"a:success"});
  EXPECT_TRUE(writing->Close());
}

TEST_P(RecordWriterTest, AHungStoreHoldsUpNeitherWritesNorTheEnd) {
  TempDir spools;
  const std::string id = records::RandomId();
  std::shared_future<void> storeGone;
  {
    Writing writing(*this, spools.Path(), id);
    storeGone = writing.storeGone;
    writing.Start();
    ASSERT_TRUE(writing.clock->Settle());
    writing.store->Set({0, false, true});
    writing->Write(Unit("a", "in progress"));
    ASSERT_TRUE(writing.store->AwaitHeld());
    // A store that is only slow yet: the row waits for it in memory.
    writing.clock->Advance(Shipped.answerWithin - Moment);
    writing->Write(Unit("a", "success"));
    EXPECT_FALSE(std::filesystem::exists(writing.spool));
    // Now taken as one that does not answer: the rows go to the spool at once.
    writing.clock->Advance(Moment);
    writing->Write(Unit("b", "cancelled"));
    EXPECT_EQ(Lines(writing.spool), 2);
    EXPECT_TRUE(writing.Notices().empty());
    // Returns although the store never answers; what is not written waits in the spool,
    // which is said once.
    EXPECT_FALSE(writing->Close());
    EXPECT_TRUE(std::filesystem::exists(writing.spool));
    EXPECT_EQ(writing.Notices(),
              std::vector<std::string>{
                  writing.store->Shown() + " does not answer; the records are kept in " +
                  writing.spool.string() + " for the next kavflash to deliver"});
    writing.store->Set({});
  }
  // The writer's thread ends once the store lets its call go: then its spool is left.
  ASSERT_EQ(storeGone.wait_for(10s), std::future_status::ready);
  const std::filesystem::path lock = spools.Path() / (id + ".lock");
  EXPECT_EQ(host::ProbeLock(lock), host::LockState::Free);
  Writing next(*this, spools.Path());
  next.Start();
  ASSERT_TRUE(next.clock->Settle());
  ASSERT_FALSE(next.Notices().empty());
  EXPECT_EQ(next.Notices()[0], "2 spooled records delivered to " + next.store->Shown());
  EXPECT_TRUE(next->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "b:cancelled"}));
  EXPECT_FALSE(std::filesystem::exists(lock));
}

TEST_P(RecordWriterTest, SpoolsOfWritersThatHaveEndedAreDeliveredAndThoseOfLiveOnesAreNot) {
  TempDir spools;
  const std::string identity = Open()->Identity();
  {
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    ASSERT_TRUE(ended.Append(identity, {Unit("a", "in progress"), Unit("a", "success")}));
  }
  records::SpoolFolder live(spools.Path(), records::RandomId());
  ASSERT_TRUE(live.Append(identity, {Unit("b", "failed")}));
  // A spool of another store is not this one's.
  records::SpoolFolder other(spools.Path(), records::RandomId());
  ASSERT_TRUE(other.Append("sqlite:/elsewhere.sqlite", {Unit("c", "failed")}));
  // A writer killed without a spool leaves only its lock file, which goes.
  const std::string quiet = records::RandomId();
  std::ofstream(spools.Path() / (quiet + ".lock")).put('\n');

  Writing writing(*this, spools.Path());
  writing.Start();
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_FALSE(writing.Notices().empty());
  EXPECT_EQ(writing.Notices()[0], "2 spooled records delivered to " + writing.store->Shown());
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), std::vector<std::string>{"a:success"});
  EXPECT_TRUE(std::filesystem::exists(live.SpoolOf(identity)));
  EXPECT_TRUE(std::filesystem::exists(other.SpoolOf("sqlite:/elsewhere.sqlite")));
  EXPECT_FALSE(std::filesystem::exists(spools.Path() / (quiet + ".lock")));
  EXPECT_TRUE(std::filesystem::exists(spools.Path() / (live.Writer() + ".lock")));
}

// A big spool left behind goes to the store in batches of 500 rows, and while it goes the
// run's own rows are spooled at once, so that a program killed meanwhile loses none.
TEST_P(RecordWriterTest, AnOldSpoolGoesInBatchesWhileTheRunsOwnRowsAreSpooledAtOnce) {
  TempDir spools;
  const std::string identity = Open()->Identity();
  std::vector<UnitRecord> left;
  for (int i = 0; i < 501; ++i) left.push_back(Unit("old" + std::to_string(i), "success"));
  {
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    ASSERT_TRUE(ended.Append(identity, left));
  }
  Writing writing(*this, spools.Path());
  writing.store->Set({0, false, true});
  writing.Start();
  ASSERT_TRUE(writing.store->AwaitHeld());
  writing->Write(Unit("own", "success"));
  EXPECT_EQ(Lines(writing.spool), 1) << "held only in memory while the old spool goes";
  writing.store->Set({});
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_EQ(writing.store->Batches(), (std::vector<std::size_t>{500, 1}));
  const std::string shown = writing.store->Shown();
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(writing.Notices(),
            (std::vector<std::string>{"501 spooled records delivered to " + shown,
                                      "1 spooled record delivered to " + shown}));
  EXPECT_EQ(ListAll(*Open()).size(), 502u);
  EXPECT_FALSE(std::filesystem::exists(writing.spool));
}

// A store whose every call takes `takes` of the writer's time, none of them long enough to
// count as one that does not answer.
class SlowStore final : public RecordStore {
 public:
  SlowStore(std::unique_ptr<RecordStore> real, std::shared_ptr<ManualClock> clock,
            std::chrono::milliseconds takes)
      : real_(std::move(real)), clock_(std::move(clock)), takes_(takes) {}
  PutResult Put(const UnitRecord& record, const std::string& writer) override {
    clock_->Advance(takes_);
    return real_->Put(record, writer);
  }
  PutResult PutAll(const std::vector<UnitRecord>& rows, const std::string& writer) override {
    clock_->Advance(takes_);
    return real_->PutAll(rows, writer);
  }
  Result<std::vector<OpenUnit>> OpenUnits() override { return real_->OpenUnits(); }
  Result<> MarkInterrupted(const std::vector<std::string>& ids) override {
    return real_->MarkInterrupted(ids);
  }
  Result<std::vector<UnitRecord>> List(const RecordFilter& filter) override {
    return real_->List(filter);
  }
  Result<> Each(const RecordFilter& filter,
                const std::function<void(const UnitRecord&)>& row) override {
    return real_->Each(filter, row);
  }
  Result<std::vector<RecordTally>> Tally(const RecordFilter& filter) override {
    return real_->Tally(filter);
  }
  Result<std::vector<QuarterTally>> TallyQuarters(const RecordFilter& filter) override {
    return real_->TallyQuarters(filter);
  }
  Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) override {
    return real_->SummarizeUnits(filter);
  }
  std::string Shown() const override { return real_->Shown(); }
  std::string Identity() const override { return real_->Identity(); }

 private:
  std::unique_ptr<RecordStore> real_;
  std::shared_ptr<ManualClock> clock_;
  std::chrono::milliseconds takes_;
};

// The end does not wait for an old spool that takes long to deliver, though each call of it
// answers in time: it waits as long as for one call, and leaves the rest, and the run's own
// rows, in the spools for the next kavflash.
TEST_P(RecordWriterTest, TheEndWaitsForAnOldSpoolNoLongerThanForOneCall) {
  TempDir spools;
  const std::string identity = Open()->Identity();
  std::vector<UnitRecord> left;
  for (int i = 0; i < 5000; ++i) left.push_back(Unit("old" + std::to_string(i), "success"));
  std::filesystem::path oldSpool;
  {
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    ASSERT_TRUE(ended.Append(identity, left));
    oldSpool = ended.SpoolOf(identity);
  }
  const auto clock = std::make_shared<ManualClock>();
  const std::string writerId = records::RandomId();
  auto store = std::make_unique<SlowStore>(Open(), clock, Shipped.answerWithin / 4);
  const std::string shown = store->Shown();
  RecordWriter writer(std::move(store),
                      std::make_unique<records::SpoolFolder>(spools.Path(), writerId), {}, clock);
  std::mutex mutex;
  std::vector<std::string> notices;
  writer.Start(
      [&](const std::string& text) {
        const std::lock_guard lock(mutex);
        notices.push_back(text);
      },
      {});
  writer.Write(Unit("own", "success"));
  EXPECT_FALSE(writer.Close());
  const std::filesystem::path ownSpool =
      records::SpoolFolder(spools.Path(), writerId).SpoolOf(identity);
  {
    const std::lock_guard lock(mutex);
    EXPECT_EQ(notices, std::vector<std::string>{
                           "the spooled records of earlier runs take longer to deliver to " +
                           shown + " than this run took: the rest of them, and this run's in " +
                           ownSpool.string() + ", wait for the next kavflash"});
  }
  // Some of the calls went, not all.
  EXPECT_LT(ListAll(*Open()).size(), left.size());
  EXPECT_TRUE(std::filesystem::exists(oldSpool));
  EXPECT_EQ(Lines(ownSpool), 1);
}

TEST_P(RecordWriterTest, UnitsWhoseWritersAreGoneAreMarkedInterruptedAndNoOthers) {
  TempDir spools;
  auto store = Open();
  ASSERT_TRUE(store);
  const std::string ended = records::RandomId();
  {
    records::SpoolFolder folder(spools.Path(), ended);
    folder.Claim();
    ASSERT_TRUE(folder.Append("another store", {Unit("x", "failed")}));
  }
  records::SpoolFolder live(spools.Path(), records::RandomId());
  live.Claim();
  struct Case {
    std::string id;
    std::string writer;
    bool expired;
    std::string host;
    bool marked;
  };
  const std::int64_t endedPid = [] {
    // A process id that no process has: far above any the system gives.
    return std::int64_t{999999999};
  }();
  const std::vector<Case> cases = {
      {"1", ended, false, "bench1", true},                    // its lock is free
      {"2", live.Writer(), true, "bench1", false},            // its lock is held
      {"3", records::RandomId(), false, "elsewhere", false},  // another machine's, leased
      {"4", records::RandomId(), true, "elsewhere", true},    // another machine's, run out
      {"5", "", false, host::HostName(), true},               // before leases: ended here
      {"6", "", false, "elsewhere", false},                   // before leases: not ours
  };
  for (const Case& c : cases) {
    UnitRecord row = Unit(c.id, "in progress");
    row.host = c.host;
    row.pid = endedPid;
    row.startedAt = "2026-12-17T10:00:0" + c.id + ".000Z";
    const PutResult put = store->Put(row, c.writer);
    ASSERT_TRUE(put) << put.Reason();
    if (c.expired) Exec("UPDATE kav_leases SET expires_ms = 0 WHERE id = '" + c.id + "'");
    if (c.writer.empty()) Exec("DELETE FROM kav_leases WHERE id = '" + c.id + "'");
  }
  Writing writing(*this, spools.Path());
  writing.Start();
  std::vector<std::string> expected;
  std::vector<std::string> told;
  for (const Case& c : cases) {
    expected.push_back(c.id + ":" + (c.marked ? "interrupted" : "in progress"));
    if (c.marked) {
      told.push_back("the unit started on /dev/ttyUSB0 at 2026-12-17T10:00:0" + c.id +
                     ".000Z was interrupted: its program ended before the unit did; it may be "
                     "left unprogrammed");
    }
  }
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(writing.Notices(), told);
  EXPECT_EQ(Outcomes(ListAll(*store)), expected);
}

// A read marks nothing: it shows a unit whose writer is gone as interrupted, and hands the
// notice back for its program to tell under its own name.
TEST_P(RecordWriterTest, ReadingShowsAUnitWhoseWriterIsGoneAsInterruptedAndSaysSo) {
  auto store = Open();
  ASSERT_TRUE(store);
  for (const std::string id : {"1", "2"}) {
    UnitRecord row = Unit(id, id == "1" ? "in progress" : "success");
    row.host = host::HostName();
    // A process id that no process has.
    row.pid = 999999999;
    row.startedAt = "2026-12-17T10:00:0" + id + ".000Z";
    ASSERT_TRUE(IsOk(store->Put(row, "")));
  }
  // As a kavflash from before leases left it: its writer is known by its host and process.
  Exec("DELETE FROM kav_leases");
  const Result<RecordsRead> read = ReadRecords(where_, {});
  ASSERT_TRUE(IsOk(read));
  EXPECT_EQ(Outcomes(read->rows), (std::vector<std::string>{"1:interrupted", "2:success"}));
  EXPECT_EQ(read->notices, std::vector<std::string>{
                               "the unit started on /dev/ttyUSB0 at 2026-12-17T10:00:01.000Z was "
                               "interrupted: its program ended before the unit did; it may be "
                               "left unprogrammed"});
  EXPECT_EQ(Outcomes(ListAll(*store)), (std::vector<std::string>{"1:in progress", "2:success"}))
      << "reading changes nothing";
}

#ifndef _WIN32
// kavflash's data folder, where a read looks for spools, in a folder of the test's own while
// it lives.
class DataFolderIn {
 public:
  explicit DataFolderIn(const std::filesystem::path& folder) {
    if (const char* was = std::getenv("XDG_DATA_HOME")) saved_ = was;
    ::setenv("XDG_DATA_HOME", folder.string().c_str(), 1);
  }
  ~DataFolderIn() {
    if (saved_) {
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  DataFolderIn(const DataFolderIn&) = delete;
  DataFolderIn& operator=(const DataFolderIn&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Rows given one at a time, and sums from the store, show the units as a whole read does:
// spooled states over the stored ones and a unit whose writer has gone as interrupted, filter
// by filter, the summary's figures included.
TEST_P(RecordWriterTest, StreamedRowsAndSumsShowTheUnitsAsTheyStand) {
  TempDir data;
  const DataFolderIn here(data.Path());
  auto store = Open();
  ASSERT_TRUE(store);
  struct States {
    const char* id;
    const char* serial;
    const char* stored;
    const char* spooled;
    std::int64_t blocks;
    // The serial on the unit's label: the attempts of one unit share it.
    const char* unit;
  };
  const States units[] = {
      {"a", "FT1", "success", nullptr, 256, "SN1"},
      {"b", "FT1", "in progress", "success", 200, "SN2"},
      {"c", "FT1", "interrupted", "failed", 30, "SN2"},
      // A spooled state that is older than the stored one does not replace it.
      {"d", "FT1", "success", "in progress", 256, "SN3"},
      // Its writer has gone: a kavflash from before leases, on this host, whose process ended.
      {"e", "FT1", "in progress", nullptr, 12, "SN4"},
      {"f", "FT2", nullptr, "cancelled", 7, "SN4"},
      {"g", "FT2", "failed", nullptr, 3, "SN5"},
  };
  std::vector<UnitRecord> spooled;
  int second = 0;
  for (const States& unit : units) {
    UnitRecord row = Unit(unit.id, "");
    row.startedAt = "2026-12-17T10:00:0" + std::to_string(++second) + ".000Z";
    row.usbSerial = unit.serial;
    row.unitSerial = unit.unit;
    row.host = host::HostName();
    row.pid = 999999999;
    if (unit.stored) {
      row.outcome = unit.stored;
      row.blocks = unit.blocks / 2;
      row.missedAcks = 1;
      ASSERT_TRUE(IsOk(store->Put(row, "")));
    }
    if (unit.spooled) {
      row.outcome = unit.spooled;
      row.blocks = unit.blocks;
      row.missedAcks = 5;
      spooled.push_back(row);
    }
  }
  Exec("DELETE FROM kav_leases");
  // A spool of a writer that still runs: it is read, not taken.
  records::SpoolFolder live(host::PathOfUtf8(SpoolFolder()), records::RandomId());
  ASSERT_TRUE(live.Claim());
  ASSERT_TRUE(IsOk(live.Append(store->Identity(), spooled)));

  const auto filtered = [](const std::string& outcome, const std::string& serial = "",
                           const std::string& since = "") {
    RecordFilter filter;
    filter.outcome = outcome;
    filter.serial = serial;
    filter.since = since;
    return filter;
  };
  struct Case {
    const char* name;
    RecordFilter filter;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"every unit",
       {},
       {"a:success", "b:success", "c:failed", "d:success", "e:interrupted", "f:cancelled",
        "g:failed"}},
      {"succeeded", filtered("success"), {"a:success", "b:success", "d:success"}},
      {"in progress", filtered("in progress"), {}},
      {"interrupted", filtered("interrupted"), {"e:interrupted"}},
      {"failed", filtered("failed"), {"c:failed", "g:failed"}},
      {"an adapter", filtered("", "ft2"), {"f:cancelled", "g:failed"}},
      {"since",
       filtered("", "", "2026-12-17T10:00:04.000Z"),
       {"d:success", "e:interrupted", "f:cancelled", "g:failed"}},
  };
  for (const Case& c : cases) {
    const Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(where_, c.filter);
    ASSERT_TRUE(IsOk(records)) << c.name;
    // Read twice, as the table does.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<UnitRecord> rows;
      ASSERT_TRUE(IsOk((*records)->Each([&](const UnitRecord& row) { rows.push_back(row); })));
      EXPECT_EQ(Outcomes(rows), c.shown) << c.name << ", pass " << pass;
      const Result<std::vector<RecordGroup>> groups = (*records)->Groups();
      ASSERT_TRUE(IsOk(groups)) << c.name;
      EXPECT_EQ(SummaryCsv(SummarizeGroups(*groups)), SummaryCsv(SummarizeByAdapter(rows)))
          << c.name;
      // Each unit's yield of its attempts as shown, reckoned as a store reckons its own rows.
      const Result<std::vector<UnitYield>> yields = (*records)->Yields();
      ASSERT_TRUE(IsOk(yields)) << c.name;
      const Result<std::unique_ptr<RecordStore>> shown = StoreInMemory(rows);
      ASSERT_TRUE(IsOk(shown));
      const Result<std::vector<UnitYield>> expected = (*shown)->SummarizeUnits({});
      ASSERT_TRUE(IsOk(expected));
      EXPECT_EQ(SummaryJson({}, SummarizeYields(*yields)),
                SummaryJson({}, SummarizeYields(*expected)))
          << c.name << ", pass " << pass;
    }
    // Told whenever the unit is among those read, whatever outcome is asked for.
    EXPECT_EQ((*records)->Notices().size(), c.filter.serial.empty() ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(Outcomes(ListAll(*store)),
            (std::vector<std::string>{"a:success", "b:in progress", "c:interrupted", "d:success",
                                      "e:in progress", "g:failed"}))
      << "reading changes nothing";
}

// A writer killed with units in progress in its spool: its lock is free at once, and so its
// units are interrupted at once, to a read and to the writer that delivers its spool, which
// leases none of them in the dead writer's name.
TEST_P(RecordWriterTest, TheUnitsInTheSpoolOfAKilledWriterAreInterruptedAtOnce) {
  TempDir data;
  const DataFolderIn here(data.Path());
  auto store = Open();
  ASSERT_TRUE(store);
  const std::string killed = records::RandomId();
  const auto unit = [](const std::string& id, const std::string& outcome) {
    UnitRecord row = Unit(id, outcome);
    row.startedAt = "2026-12-17T10:00:0" + id + ".000Z";
    return row;
  };
  // Leased in the store, renewed in the spool since.
  ASSERT_TRUE(IsOk(store->Put(unit("1", "in progress"), killed)));
  {
    records::SpoolFolder folder(host::PathOfUtf8(SpoolFolder()), killed);
    ASSERT_TRUE(folder.Claim());
    ASSERT_TRUE(
        IsOk(folder.Append(store->Identity(), {unit("1", "in progress"), unit("2", "in progress"),
                                               unit("3", "in progress"), unit("3", "success")})));
  }
  const auto told = [](const std::string& id) {
    return "the unit started on /dev/ttyUSB0 at 2026-12-17T10:00:0" + id +
           ".000Z was interrupted: its program ended before the unit did; it may be left "
           "unprogrammed";
  };
  const Result<RecordsRead> read = ReadRecords(where_, {});
  ASSERT_TRUE(IsOk(read));
  EXPECT_EQ(Outcomes(read->rows),
            (std::vector<std::string>{"1:interrupted", "2:interrupted", "3:success"}));
  EXPECT_EQ(read->notices, (std::vector<std::string>{told("1"), told("2")}));

  Writing writing(*this, host::PathOfUtf8(SpoolFolder()));
  const std::string shown = writing.store->Shown();
  writing.Start();
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(writing.Notices(), (std::vector<std::string>{"4 spooled records delivered to " + shown,
                                                         told("1"), told("2")}));
  EXPECT_EQ(Outcomes(ListAll(*store)),
            (std::vector<std::string>{"1:interrupted", "2:interrupted", "3:success"}));
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 0);
}
#endif

TEST(ReadRecordsTest, AFileNotMadeYetIsRefusedAndNotMade) {
  TempDir dir;
  const std::string missing = dir.File("typo.sqlite");
  const Result<RecordsRead> read = ReadRecords(missing, {});
  EXPECT_FALSE(read);
  EXPECT_EQ(read.Reason(),
            "there is no record file " + missing + "; kavflash flash --record keeps one");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_P(RecordWriterTest, UnitsInProgressAreWrittenAgainToRenewTheirLeases) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  std::atomic<int> asked = 0;
  writing.Start([&] {
    ++asked;
    UnitRecord row = Unit("a", "in progress");
    row.durationMs = asked * 50;
    return std::vector<UnitRecord>{row};
  });
  ASSERT_TRUE(writing.clock->Settle());
  for (std::size_t renewals = 1; renewals <= 3; ++renewals) {
    ASSERT_TRUE(writing.clock->Pass(Shipped.renewEvery - Moment));
    EXPECT_EQ(writing.store->Written().size(), renewals - 1) << "renewed early";
    ASSERT_TRUE(writing.clock->Pass(Moment));
    EXPECT_EQ(writing.store->Written().size(), renewals);
  }
  EXPECT_TRUE(writing->Close());
  const std::vector<UnitRecord> rows = ListAll(*Open());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].durationMs, 150);
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 1);
}

TEST_P(RecordWriterTest, UnitsInProgressAreNotWrittenAgainWhileTheStoreFails) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  writing.store->Set({1, true, false});
  std::atomic<int> asked = 0;
  writing.Start([&] {
    ++asked;
    return std::vector<UnitRecord>{Unit("a", "in progress")};
  });
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_TRUE(writing.clock->Pass(Shipped.renewEvery));
  ASSERT_EQ(asked, 1);
  ASSERT_TRUE(std::filesystem::exists(writing.spool));
  const int calls = writing.store->Calls();
  // Tried again after every pause, while five renewals would have been due.
  for (int pause = 1; pause <= 5 * Shipped.renewEvery / Shipped.retryEvery; ++pause) {
    ASSERT_TRUE(writing.clock->Pass(Shipped.retryEvery));
    EXPECT_EQ(writing.store->Calls(), calls + pause);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Lines(writing.spool), 1);
  EXPECT_FALSE(writing->Close());
}

TEST(RecordWriterTimingTest, TheWaitsAreTheDocumentedOnes) {
  const RecordWriter::Timing timing;
  EXPECT_EQ(timing.answerWithin, 1000ms);
  EXPECT_EQ(timing.retryEvery, 2000ms);
  EXPECT_EQ(timing.renewEvery, 5000ms);
  EXPECT_EQ(LeaseMs, 30000);
}

// A whole good unit, with the Nth call of the store failing, for every N: once the store
// takes rows again every unit stands as it ended. Once only (a moment's fault, tried again)
// and from then on (the store gone for the rest of the program, its rows left for the next).
TEST_P(RecordWriterTest, AFaultAtEveryCallOfTheStoreLeavesEveryUnitTrue) {
  // Each event after the writer has written what came before, as on a bench, where a
  // unit takes seconds; a write that fails is tried again once before the next.
  const auto unitEvents = [](UnitRecorder& recorder, EventTime& at, Writing& writing) {
    const auto pass = [&](std::chrono::milliseconds time) {
      ASSERT_TRUE(writing.clock->Settle());
      ASSERT_TRUE(writing.clock->Pass(Shipped.retryEvery));
      at.wall += time;
      at.steady += time;
    };
    recorder.Take("A", StartEvent{"/dev/ttyUSB0"}, at);
    pass(500ms);
    recorder.Take("A", StatusEvent{"KAV60を検出中です...", "KAV60", ""}, at);
    pass(9500ms);
    ResultEvent result;
    result.outcome = UpdateOutcome::Success;
    result.versionBefore = "KAV60 V1.00";
    result.version = "KAV60 V2.00";
    result.model = "KAV60";
    result.blocks = 64;
    recorder.Take("A", result, at);
    pass(0ms);
    recorder.Take("B", StartEvent{"/dev/ttyUSB1"}, at);
    pass(0ms);
    ResultEvent failed;
    failed.outcome = UpdateOutcome::Failed;
    failed.error = "KAVの検出に失敗しました";
    recorder.Take("B", failed, at);
    pass(0ms);
  };
  // How many calls a good session makes.
  int calls = 0;
  {
    TempDir spools;
    Writing writing(*this, spools.Path());
    UnitRecorder recorder([&](const UnitRecord& row) { writing->Write(row); }, {},
                          [] { return std::vector<host::SerialPortInfo>{}; });
    writing.Start();
    EventTime at = EventTime::Now();
    unitEvents(recorder, at, writing);
    ASSERT_TRUE(writing->Close());
    calls = *writing.callsAtEnd;
  }
  ASSERT_EQ(calls, 6) << "units looked at, A begun, named, ended, B begun, ended";
  for (const bool from : {false, true}) {
    for (int n = 1; n <= calls; ++n) {
      const std::string name = std::string(from ? "from call " : "at call ") + std::to_string(n);
      if (!GetParam().server) std::filesystem::remove_all(dir_.Path() / "records");
      SetUp();
      TempDir spools;
      {
        Writing writing(*this, spools.Path());
        writing.store->Set({n, from, false});
        UnitRecorder recorder([&](const UnitRecord& row) { writing->Write(row); }, {},
                              [] { return std::vector<host::SerialPortInfo>{}; });
        writing.Start();
        EventTime at = EventTime::Now();
        unitEvents(recorder, at, writing);
        // A moment's fault is over by the next try.
        const auto ended = [&] {
          int units = 0;
          for (const std::string& row : writing.store->Written()) {
            units += row.ends_with(":success") || row.ends_with(":failed");
          }
          return units == 2;
        };
        if (!from) {
          ASSERT_TRUE(ended()) << name;
        }
      }
      // What the store could not take the next kavflash delivers.
      Writing next(*this, spools.Path());
      next.Start();
      ASSERT_TRUE(next->Close()) << name;
      const std::vector<UnitRecord> rows = ListAll(*Open());
      ASSERT_EQ(rows.size(), 2u) << name;
      const UnitRecord& a = rows[0].port == "A" ? rows[0] : rows[1];
      const UnitRecord& b = rows[0].port == "A" ? rows[1] : rows[0];
      EXPECT_EQ(a.outcome, "success") << name;
      EXPECT_EQ(a.versionAfter, "KAV60 V2.00") << name;
      EXPECT_EQ(a.durationMs, 10000) << name;
      EXPECT_EQ(b.outcome, "failed") << name;
      EXPECT_EQ(b.error, "KAVの検出に失敗しました") << name;
      EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 0) << name;
    }
  }
}

TEST_P(RecordWriterTest, ARowTheStoreRefusesIsSetAsideAndTheRowsBehindItGoOn) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  Exec(GetParam().refuseSql);
  writing.Start();
  writing->Write(Unit("a", "success"));
  writing->Write(Refused("b", "in progress"));
  writing->Write(Unit("c", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  UnitRecord later = Refused("d", "failed");
  later.startedAt = "2026-12-17T10:05:00.000Z";
  writing->Write(later);
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_EQ(writing.store->Written(), (std::vector<std::string>{"a:success", "c:success"}));
  EXPECT_TRUE(writing->AllWritten());
  const std::vector<std::string> notices = writing.Notices();
  ASSERT_EQ(notices.size(), 2u);
  for (const std::string& notice : notices) {
    EXPECT_NE(notice.find("no_refused_serials"), std::string::npos) << notice;
    EXPECT_NE(notice.find("the record of the unit started on /dev/ttyUSB0 at "), std::string::npos)
        << notice;
    EXPECT_NE(notice.find(".refused and the records after it go on"), std::string::npos) << notice;
  }
  EXPECT_TRUE(writing->Close());
  EXPECT_NE(notices[1].find("2026-12-17T10:05:00.000Z is kept in " + writing.refused.string()),
            std::string::npos)
      << notices[1];
  EXPECT_EQ(RefusedIds(writing.refused), (std::vector<std::string>{"b", "d"}));
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "c:success"}));
}

TEST_P(RecordWriterTest, ARefusedRowInASpoolLeftBehindHoldsUpNoneOfTheOthers) {
  TempDir spools;
  const std::string identity = Open()->Identity();
  Exec(GetParam().refuseSql);
  {
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    ASSERT_TRUE(ended.Append(
        identity, {Unit("a", "success"), Refused("b", "success"), Unit("c", "success")}));
  }
  Writing writing(*this, spools.Path());
  const std::string writer = writing->Writer();
  writing.Start();
  ASSERT_TRUE(writing.clock->Settle());
  const std::vector<std::string> notices = writing.Notices();
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_NE(notices[0].find("is kept in"), std::string::npos) << notices[0];
  EXPECT_EQ(notices[1], "2 spooled records delivered to " + writing.store->Shown());
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "c:success"}));
  const records::SpoolFolder folder(spools.Path(), writer);
  EXPECT_EQ(RefusedIds(folder.RefusedOf(identity)), std::vector<std::string>{"b"});
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(spools.Path())) {
    if (entry.path().extension() == ".jsonl") left.push_back(entry.path().string());
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_P(RecordWriterTest, ARowThatCannotBeSetAsideEitherIsSaidToBeKeptNowhere) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  Exec(GetParam().refuseSql);
  // A folder where the file of refused rows would be.
  std::filesystem::create_directories(writing.refused);
  writing.Start();
  writing->Write(Refused("b", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_EQ(writing.Notices().size(), 1u);
  EXPECT_NE(writing.Notices()[0].find(
                "cannot be written, so the record of the unit started on /dev/ttyUSB0 at "
                "2026-12-17T10:00:00.000Z is kept nowhere"),
            std::string::npos)
      << writing.Notices()[0];
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(writing->Unkept(), 1u);
}

TEST_P(RecordWriterTest, RowsThatNeitherTheStoreNorTheSpoolTakesAreCountedAndNotSaidToBeKept) {
  TempDir dir;
  // A file where the spools' folder would be.
  std::ofstream(dir.Path() / "spool") << "x";
  Writing writing(*this, dir.Path() / "spool");
  writing.store->Set({2, true, false});
  writing.Start();
  writing->Write(Unit("a", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  writing->Write(Unit("b", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  for (const std::string& notice : writing.Notices()) {
    EXPECT_EQ(notice.find("records are kept in"), std::string::npos) << notice;
    EXPECT_NE(notice.find("the records wait in memory until"), std::string::npos) << notice;
  }
  EXPECT_FALSE(writing.Notices().empty());
  EXPECT_FALSE(writing->Close());
  EXPECT_EQ(writing->Unkept(), 2u);
}

TEST_P(RecordWriterTest, RowsInTheSpoolOrTheStoreAreNotCountedAsKeptNowhere) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  writing.store->Set({3, true, false});
  writing.Start();
  writing->Write(Unit("a", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  writing->Write(Unit("b", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_FALSE(writing->Close());
  EXPECT_EQ(writing->Unkept(), 0u);
  EXPECT_EQ(Lines(writing.spool), 1);
}

// What a window asks once a unit has ended: whether its rows are anywhere but in memory. It
// waits to know, no longer than the store's answer is given.
TEST_P(RecordWriterTest, TellsOfRowsHeldOnlyInMemory) {
  const struct {
    const char* name;
    FaultyStore::Faults faults;
    // A file stands where the spools' folder would be.
    bool spoolBlocked;
    bool unsaved;
  } cases[] = {
      {"taken", {}, false, false},
      {"refused and spooled", {1, true, false}, false, false},
      {"refused, the spool blocked", {1, true, false}, true, true},
      {"hung and spooled", {0, false, true}, false, false},
      {"hung, the spool blocked", {0, false, true}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.spoolBlocked) std::ofstream(dir.Path() / "spool") << "x";
    Writing writing(*this, dir.Path() / "spool");
    writing.Start();
    ASSERT_TRUE(writing.clock->Settle());
    writing.store->Set(c.faults);
    writing->Write(Unit(c.name, "success"));
    std::future<bool> unsaved =
        std::async(std::launch::async, [&writing] { return writing->Unsaved(); });
    if (c.faults.hang) {
      ASSERT_TRUE(writing.store->AwaitHeld());
      writing.clock->Advance(Shipped.answerWithin - Moment);
      EXPECT_EQ(unsaved.wait_for(100ms), std::future_status::timeout) << "a store only slow yet";
      writing.clock->Advance(Moment);
    }
    ASSERT_EQ(unsaved.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(unsaved.get(), c.unsaved);
    writing.store->Set({});
  }
}

// A row kept nowhere at all is said once.
TEST_P(RecordWriterTest, ARowKeptNowhereIsToldAsUnsavedOnce) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  Exec(GetParam().refuseSql);
  std::filesystem::create_directories(writing.refused);
  writing.Start();
  writing->Write(Refused("b", "success"));
  EXPECT_TRUE(writing->Unsaved());
  EXPECT_FALSE(writing->Unsaved());
}

TEST(SpoolFolderTest, AnAppendAfterALineCutShortStartsALineOfItsOwn) {
  struct Case {
    std::string name;
    std::string before;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases = {
      {"cut by a full disk", "{\"id\":\"a\",\"star", {"b"}},
      {"whole", records::SpoolLine(Unit("a", "success")) + "\n", {"a", "b"}},
      {"empty", "", {"b"}},
  };
  for (const Case& c : cases) {
    TempDir spools;
    records::SpoolFolder folder(spools.Path(), records::RandomId());
    ASSERT_TRUE(folder.Claim());
    std::ofstream(folder.SpoolOf("store"), std::ios::binary) << c.before;
    ASSERT_TRUE(folder.Append("store", {Unit("b", "success")})) << c.name;
    std::vector<std::string> ids;
    for (const records::SpooledRow& spooled : folder.Waiting("store")) {
      ids.push_back(spooled.row.id);
    }
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST_P(RecordWriterTest, LinesOfASpoolLeftBehindThatAreNoRowsAreKeptAndSaid) {
  TempDir spools;
  const std::string identity = Open()->Identity();
  const std::vector<std::string> unread = {
      "{\"id\":\"x\",\"device\":\"\xff\"}",
      "{\"id\":\"y\",\"pid\":\"4242\"}",
      "{\"id\":\"z\",\"outc",
  };
  std::filesystem::path spool;
  {
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    ASSERT_TRUE(ended.Append(identity, {Unit("a", "success")}));
    spool = ended.SpoolOf(identity);
    std::ofstream out(spool, std::ios::binary | std::ios::app);
    out << unread[0] << "\n"
        << unread[1] << "\n"
        << records::SpoolLine(Unit("b", "failed")) << "\n"
        << unread[2];
  }
  Writing writing(*this, spools.Path());
  writing.Start();
  ASSERT_TRUE(writing.clock->Settle());
  EXPECT_EQ(writing.Notices(),
            (std::vector<std::string>{"3 lines of " + spool.string() +
                                          " cannot be read as records; kept in " + spool.string() +
                                          ".bad",
                                      "2 spooled records delivered to " + writing.store->Shown()}));
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "b:failed"}));
  EXPECT_FALSE(std::filesystem::exists(spool));
  EXPECT_EQ(FileLines(records::SpoolFolder::UnreadOf(spool)), unread);
}

TEST_P(RecordWriterTest, ASpoolWhoseUnreadLinesCannotBeKeptStays) {
  TempDir spools;
  const std::string identity = Open()->Identity();
  std::filesystem::path spool;
  {
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    ASSERT_TRUE(ended.Append(identity, {Unit("a", "success")}));
    spool = ended.SpoolOf(identity);
    std::ofstream(spool, std::ios::binary | std::ios::app) << "{\"id\":\"z\",\"outc";
  }
  // A folder where they would be kept.
  std::filesystem::create_directories(records::SpoolFolder::UnreadOf(spool));
  Writing writing(*this, spools.Path());
  writing.Start();
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_FALSE(writing.Notices().empty());
  EXPECT_EQ(writing.Notices()[0].rfind(
                "the lines of " + spool.string() + " that are no records stay there: ", 0),
            0u)
      << writing.Notices()[0];
  EXPECT_TRUE(writing->Close());
  EXPECT_TRUE(std::filesystem::exists(spool));
  EXPECT_EQ(Outcomes(ListAll(*Open())), std::vector<std::string>{"a:success"});
}

TEST_P(RecordWriterTest, ALineCutInTheWritersOwnSpoolIsKeptWhenTheSpoolGoes) {
  TempDir spools;
  Writing writing(*this, spools.Path());
  writing.store->Set({2, true, false});
  writing.Start();
  writing->Write(Unit("a", "success"));
  ASSERT_TRUE(writing.clock->Settle());
  ASSERT_TRUE(std::filesystem::exists(writing.spool));
  // What a full disk leaves of the next append.
  std::ofstream(writing.spool, std::ios::binary | std::ios::app) << "{\"id\":\"b\",\"st";
  writing->Write(Unit("b", "success"));
  writing.store->Set({});
  ASSERT_TRUE(writing.clock->Pass(Shipped.retryEvery));
  EXPECT_TRUE(writing->Close());
  EXPECT_FALSE(std::filesystem::exists(writing.spool));
  EXPECT_EQ(FileLines(records::SpoolFolder::UnreadOf(writing.spool)),
            std::vector<std::string>{"{\"id\":\"b\",\"st"});
  const std::vector<std::string> notices = writing.Notices();
  EXPECT_NE(std::find(notices.begin(), notices.end(),
                      "1 line of " + writing.spool.string() +
                          " cannot be read as records; kept in " + writing.spool.string() + ".bad"),
            notices.end());
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "b:success"}));
}
