#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "services/job/Job.h"
#include "services/recording/RecordWriter.h"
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
// opened is tried again at each write, its rows in the spool meanwhile. What there is to say
// goes to stderr; the window hears only of a unit that cannot be recorded at all.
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
  // Whether a unit's rows so far are kept nowhere, or only in this program's memory, that no
  // earlier call said; false while that is not known yet. Waits, on the main thread, no
  // longer than the record writer gives a store's answer.
  bool Unsaved();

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
  std::condition_variable handed_;
  std::deque<Item> items_;
  // An item is being handed to the writer.
  bool handing_ = false;
  bool closing_ = false;
  // Made by the thread when the first unit starts; none when the store names none.
  std::unique_ptr<RecordWriter> writer_;
  // A unit started without a writer, which Unsaved has not said.
  bool unrecorded_ = false;
  // Started with the first unit, so that a window that runs none makes no record file.
  std::thread thread_;
};
