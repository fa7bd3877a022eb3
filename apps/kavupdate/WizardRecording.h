#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "services/job/Job.h"
#include "services/recording/UnitRecorder.h"
#include "services/runs/RunEvents.h"

// Where the wizard keeps its units' rows, as the environment variable KAVUPDATE_RECORD says:
// unset or empty, the record file that kavflash keeps by default; "off" in any case, nowhere;
// anything else, the record file or record server's URL it names.
inline constexpr char RecordVariable[] = "KAVUPDATE_RECORD";

struct RecordPlace {
  bool off = false;
  std::string where;  // empty: the default record file
  bool operator==(const RecordPlace&) const = default;
};

RecordPlace RecordPlaceOf(const std::optional<std::string>& setting);

// Records every unit the wizard runs, as kavflash records its own, so that `kavflash records`
// lists both. The window never waits for it: its calls only queue, and a thread of its own
// opens the store when the first unit starts, makes the rows and hands them to the record
// writer, which keeps what the store will not take in its spool. A store that cannot be
// opened is tried again at the next unit. What there is to say goes to stderr alone, never
// into the operator's window.
class WizardRecording {
 public:
  explicit WizardRecording(std::string where);
  // Waits for the rows made so far as kavflash does at its end: while the store answers.
  ~WizardRecording();
  WizardRecording(const WizardRecording&) = delete;
  WizardRecording& operator=(const WizardRecording&) = delete;

  // A unit's run starts on `port` (as the port box names it) with the image the update state
  // holds, loaded from `imageFile`, or `job`'s when not null. On the main thread.
  void Start(const std::string& port, const std::string& imageFile,
             const CheckedJob* job = nullptr);
  // An event of that run. On the main thread.
  void Take(const RunEvent& event);

 private:
  struct Unit {
    std::string port;
    // What its rows share: the bench, the image and the job it came from.
    UnitRecord shared;
  };
  struct Item {
    std::optional<Unit> unit;  // with the start of a unit
    RunEvent event;
    EventTime at;
  };
  void Queue(Item item);
  void Record();

  const std::string where_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Item> items_;
  bool closing_ = false;
  // Started with the first unit, so that a window that runs none makes no record file.
  std::thread thread_;
};
