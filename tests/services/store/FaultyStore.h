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

  bool Put(const UnitRecord& record, const std::string& writer, std::string& problem) override {
    if (!Pass(problem)) return false;
    if (!real_->Put(record, writer, problem)) return false;
    const std::lock_guard lock(mutex_);
    written_.push_back(record.id + ":" + record.outcome);
    return true;
  }
  bool OpenUnits(std::vector<OpenUnit>& units, std::string& problem) override {
    return Pass(problem) && real_->OpenUnits(units, problem);
  }
  bool MarkInterrupted(const std::vector<std::string>& ids, std::string& problem) override {
    return Pass(problem) && real_->MarkInterrupted(ids, problem);
  }
  bool List(const RecordFilter& filter, std::vector<UnitRecord>& rows,
            std::string& problem) override {
    return Pass(problem) && real_->List(filter, rows, problem);
  }
  std::string Shown() const override { return real_->Shown(); }
  std::string Identity() const override { return real_->Identity(); }

 private:
  bool Pass(std::string& problem) {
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
      problem = "disk is full";
      return false;
    }
    return true;
  }

  std::unique_ptr<RecordStore> real_;
  std::function<void()> gone_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Faults faults_;
  int calls_ = 0;
  int held_ = 0;
  std::vector<std::string> written_;
};
