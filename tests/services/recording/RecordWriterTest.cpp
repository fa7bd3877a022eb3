// The writer between the runs and the store: no row lost or misreported whatever the store
// does, and nothing of the store's trouble reaching the runs.

#include "services/recording/RecordWriter.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/host/ProcessRunning.h"
#include "services/recording/Recording.h"
#include "services/recording/UnitRecorder.h"
#include "services/store/SpoolFolder.h"
#include "tests/services/recording/RecordWriterTest.h"
#include "tests/services/store/FaultyStore.h"
#include "tests/support/IsOk.h"

namespace {

using namespace std::chrono_literals;

// Short enough for tests; each case that is about one of them sets it.
const RecordWriter::Timing Quick{200ms, 20ms, 1h};

// Waits, at most ten seconds, until `done` holds.
template <typename Done>
bool Eventually(Done done) {
  const auto giveUp = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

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
          const std::string& writer = records::RandomId(), RecordWriter::Timing timing = Quick)
      : test_(test) {
    Result<std::unique_ptr<RecordStore>> real = OpenRecordStore(test.Where(), StoreUse::Write);
    EXPECT_TRUE(real) << real.Reason();
    auto faulty = std::make_unique<FaultyStore>(real ? std::move(real).Value() : nullptr);
    store = faulty.get();
    folder = std::make_unique<records::SpoolFolder>(spools, writer);
    spool = folder->SpoolOf(store->Identity());
    writer_ = std::make_unique<RecordWriter>(std::move(faulty), std::move(folder), timing);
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

  FaultyStore* store = nullptr;
  std::unique_ptr<records::SpoolFolder> folder;
  std::filesystem::path spool;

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

}  // namespace

TEST_P(RecordWriterTest, RowsWaitWhileTheStoreFailsAndGoInOrderOnceItTakesThem) {
  TempDir spools;
  // No try again before the store is back, so that what waits is known.
  Writing writing(*this, spools.Path(), records::RandomId(), {200ms, 1000ms, 1h});
  writing.store->Set({1, true, false});
  writing.Start();
  writing->Write(Unit("a", "in progress"));
  writing->Write(Unit("b", "in progress"));
  ASSERT_TRUE(Eventually([&] { return writing.Notices().size() == 1; }));
  writing->Write(Unit("a", "success"));
  // Held in the spool at once, so that a program killed now loses nothing.
  ASSERT_TRUE(std::filesystem::exists(writing.spool));
  EXPECT_EQ(writing.Notices()[0], "disk is full; records are kept in " + writing.spool.string() +
                                      " until it can take them");

  writing.store->Set({});
  ASSERT_TRUE(Eventually([&] { return writing.Notices().size() == 2; }));
  EXPECT_EQ(writing.Notices()[1], "2 spooled records delivered to " + writing.store->Shown());
  EXPECT_EQ(writing.store->Written(), (std::vector<std::string>{"a:success", "b:in progress"}));
  EXPECT_FALSE(std::filesystem::exists(writing.spool));
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), (std::vector<std::string>{"a:success", "b:in progress"}));
}

TEST_P(RecordWriterTest, AFailedWriteIsTriedAgainAfterThePause) {
  TempDir spools;
  Writing writing(*this, spools.Path(), records::RandomId(), {200ms, 300ms, 1h});
  writing.Start();
  ASSERT_TRUE(Eventually([&] { return writing.store->Calls() == 1; })) << "units looked at";
  writing.store->Set({2, false, false});
  const auto written = std::chrono::steady_clock::now();
  writing->Write(Unit("a", "success"));
  ASSERT_TRUE(Eventually([&] { return writing.store->Written().size() == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - written, 300ms);
  EXPECT_TRUE(writing->Close());
}

TEST_P(RecordWriterTest, AHungStoreHoldsUpNeitherWritesNorTheEnd) {
  TempDir spools;
  const std::string id = records::RandomId();
  {
    Writing writing(*this, spools.Path(), id);
    writing.Start();
    ASSERT_TRUE(Eventually([&] { return writing.store->Calls() == 1; }));
    writing.store->Set({0, false, true});
    writing->Write(Unit("a", "in progress"));
    writing->Write(Unit("a", "success"));
    writing->Write(Unit("b", "cancelled"));
    // Returns although the store never answers; what is not written waits in the spool.
    EXPECT_FALSE(writing->Close());
    EXPECT_TRUE(std::filesystem::exists(writing.spool));
    writing.store->Set({});
  }
  // The writer's thread ends once the store lets its call go: then its spool is left.
  const std::filesystem::path lock = spools.Path() / (id + ".lock");
  ASSERT_TRUE(Eventually([&] { return host::ProbeLock(lock) == host::LockState::Free; }));
  Writing next(*this, spools.Path());
  next.Start();
  ASSERT_TRUE(Eventually([&] { return !next.Notices().empty(); }));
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
  ASSERT_TRUE(Eventually([&] { return !writing.Notices().empty(); }));
  EXPECT_EQ(writing.Notices()[0], "2 spooled records delivered to " + writing.store->Shown());
  EXPECT_TRUE(writing->Close());
  EXPECT_EQ(Outcomes(ListAll(*Open())), std::vector<std::string>{"a:success"});
  EXPECT_TRUE(std::filesystem::exists(live.SpoolOf(identity)));
  EXPECT_TRUE(std::filesystem::exists(other.SpoolOf("sqlite:/elsewhere.sqlite")));
  EXPECT_FALSE(std::filesystem::exists(spools.Path() / (quiet + ".lock")));
  EXPECT_TRUE(std::filesystem::exists(spools.Path() / (live.Writer() + ".lock")));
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
    const Result<> put = store->Put(row, c.writer);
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
  ASSERT_TRUE(Eventually([&] { return writing.Notices().size() == told.size(); }));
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
  Writing writing(*this, spools.Path(), records::RandomId(), {200ms, 20ms, 50ms});
  std::atomic<int> asked = 0;
  writing.Start([&] {
    ++asked;
    UnitRecord row = Unit("a", "in progress");
    row.durationMs = asked * 50;
    return std::vector<UnitRecord>{row};
  });
  ASSERT_TRUE(Eventually([&] { return writing.store->Written().size() >= 3; }));
  EXPECT_TRUE(writing->Close());
  const std::vector<UnitRecord> rows = ListAll(*Open());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GE(rows[0].durationMs, 150);
  EXPECT_EQ(Number("SELECT count(*) FROM kav_leases"), 1);
}

TEST_P(RecordWriterTest, UnitsInProgressAreNotWrittenAgainWhileTheStoreFails) {
  TempDir spools;
  Writing writing(*this, spools.Path(), records::RandomId(), {200ms, 1h, 10ms});
  writing.store->Set({1, true, false});
  std::atomic<int> asked = 0;
  writing.Start([&] {
    ++asked;
    return std::vector<UnitRecord>{Unit("a", "in progress")};
  });
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(writing.spool); }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(asked, 1) << "ten renewals would have been due";
  std::ifstream spool(writing.spool);
  std::string line;
  int lines = 0;
  while (std::getline(spool, line)) ++lines;
  EXPECT_EQ(lines, 1);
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
  // unit takes seconds; a store that fails is given a moment.
  const auto unitEvents = [](UnitRecorder& recorder, EventTime& at, RecordWriter& writer) {
    const auto pass = [&](std::chrono::milliseconds time) {
      const auto giveUp = std::chrono::steady_clock::now() + 100ms;
      while (!writer.AllWritten() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms);
      }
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
    unitEvents(recorder, at, *writing);
    ASSERT_TRUE(writing->Close());
    calls = writing.store->Calls();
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
        unitEvents(recorder, at, *writing);
        // A moment's fault is over by the next try.
        const auto ended = [&] {
          int units = 0;
          for (const std::string& row : writing.store->Written()) {
            units += row.ends_with(":success") || row.ends_with(":failed");
          }
          return units == 2;
        };
        if (!from) {
          ASSERT_TRUE(Eventually(ended)) << name;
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
