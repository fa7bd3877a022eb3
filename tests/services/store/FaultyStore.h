#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/store/RecordStore.h"

// A real store whose calls fail, or hang, when a test says so: every call is counted, and
// call `failAt` (counted from 1) fails; with `failOn`, every call from it on fails; with
// `hang`, every call waits until the test lets it go. `gone` is called once it is destroyed.
class FaultyStore final : public RecordStore {
 public:
  explicit FaultyStore(std::unique_ptr<RecordStore> real, std::function<void()> gone = {})
      : real_(std::move(real)), gone_(std::move(gone)) {}
  ~FaultyStore() override {
    if (gone_) gone_();
  }
  FaultyStore(const FaultyStore&) = delete;
  FaultyStore& operator=(const FaultyStore&) = delete;

  struct Faults {
    int failAt = 0;
    bool failOn = false;
    bool hang = false;
  };
  void Set(Faults faults) {
    const std::lock_guard lock(mutex_);
    faults_ = faults;
    changed_.notify_all();
  }
  // Waits, at most ten seconds, until a call is held by `hang`.
  bool AwaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ > 0; });
  }
  int Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  // The rows the real store took, in order: "id:outcome".
  std::vector<std::string> Written() {
    const std::lock_guard lock(mutex_);
    return written_;
  }

  PutResult Put(const UnitRecord& record, const std::string& writer) override {
    if (const Result<> passed = Pass(); !passed) return PutRefusal{passed.Reason()};
    if (PutResult put = real_->Put(record, writer); !put) return put;
    const std::lock_guard lock(mutex_);
    written_.push_back(record.id + ":" + record.outcome);
    return {};
  }
  // One call, whatever the number of rows.
  PutResult PutAll(const std::vector<UnitRecord>& rows, const std::string& writer) override {
    if (const Result<> passed = Pass(); !passed) return PutRefusal{passed.Reason()};
    if (PutResult put = real_->PutAll(rows, writer); !put) return put;
    const std::lock_guard lock(mutex_);
    for (const UnitRecord& record : rows) written_.push_back(record.id + ":" + record.outcome);
    batches_.push_back(rows.size());
    return {};
  }
  // The rows of each PutAll call the real store took.
  std::vector<std::size_t> Batches() {
    const std::lock_guard lock(mutex_);
    return batches_;
  }
  Result<std::vector<OpenUnit>> OpenUnits() override {
    if (const Result<> passed = Pass(); !passed) return passed.WhyNot();
    return real_->OpenUnits();
  }
  Result<> MarkInterrupted(const std::vector<std::string>& ids) override {
    if (Result<> passed = Pass(); !passed) return passed;
    return real_->MarkInterrupted(ids);
  }
  Result<std::vector<UnitRecord>> List(const RecordFilter& filter) override {
    if (const Result<> passed = Pass(); !passed) return passed.WhyNot();
    return real_->List(filter);
  }
  Result<> Each(const RecordFilter& filter,
                const std::function<void(const UnitRecord&)>& row) override {
    if (Result<> passed = Pass(); !passed) return passed;
    return real_->Each(filter, row);
  }
  Result<std::vector<RecordTally>> Tally(const RecordFilter& filter) override {
    if (const Result<> passed = Pass(); !passed) return passed.WhyNot();
    return real_->Tally(filter);
  }
  Result<std::vector<QuarterTally>> TallyQuarters(const RecordFilter& filter) override {
    if (const Result<> passed = Pass(); !passed) return passed.WhyNot();
    return real_->TallyQuarters(filter);
  }
  Result<std::vector<UnitYield>> SummarizeUnits(const RecordFilter& filter) override {
    if (const Result<> passed = Pass(); !passed) return passed.WhyNot();
    return real_->SummarizeUnits(filter);
  }
  std::string Shown() const override { return real_->Shown(); }
  std::string Identity() const override { return real_->Identity(); }

 private:
  Result<> Pass() {
    std::unique_lock lock(mutex_);
    if (faults_.hang) {
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !faults_.hang; });
      --held_;
    }
    const int call = ++calls_;
    if (call == faults_.failAt ||
        (faults_.failOn && faults_.failAt > 0 && call >= faults_.failAt)) {
      return Refused("disk is full");
    }
    return {};
  }

  std::unique_ptr<RecordStore> real_;
  std::function<void()> gone_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Faults faults_;
  int calls_ = 0;
  std::vector<std::size_t> batches_;
  int held_ = 0;
  std::vector<std::string> written_;
};
