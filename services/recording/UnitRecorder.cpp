/*
 * Turns the events of runs into one row per unit, held in open_ under its port from start to end.
 * The row goes to write_ when the unit starts, when a status brings a new model or version, and
 * when it ends; End then erases it. The public methods lock mutex_, while Begin, End and Stamp
 * expect it to be held already, since the mutex is not recursive. write_ runs under that lock too,
 * so it must not call back into the recorder.
 */
#include "services/recording/UnitRecorder.h"

#include <cstdio>

#include "KavVersion.h"
#include "platform/host/ProcessRunning.h"
#include "services/runs/OutcomeNames.h"
#include "services/store/SpoolFolder.h"
#include "services/store/UnitOutcome.h"
#include "services/text/Catalog.h"

UnitRecord SharedFields(const CheckedImage& image) {
  char base[16];
  // Pads to at least six digits: a base of 0x1000 becomes "0x001000".
  std::snprintf(base, sizeof base, "0x%06X", static_cast<unsigned>(image.base));
  UnitRecord shared;
  shared.host = host::HostName();
  shared.pid = host::CurrentProcessId();
  shared.programVersion = KavVersion;
  shared.imageFile = image.file;
  shared.imageSize = static_cast<std::int64_t>(image.bytes.size());
  shared.imageSha256 = image.sha256;
  shared.imageType = image.highSpeed ? "high-speed" : "normal";
  shared.imageModel = image.modelName;
  shared.imageBase = base;
  return shared;
}

std::string UtcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // floor rounds towards the past even before 1970, so the time of day left after the day is taken
  // off is not negative: 1.5 ms before the epoch gives 23:59:59.998 of 1969-12-31.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date(day);
  const hh_mm_ss clock(ms - day);
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

UnitRecorder::UnitRecorder(Write write, UnitRecord shared, PresentPorts present)
    : write_(std::move(write)), shared_(std::move(shared)), present_(std::move(present)) {}

void UnitRecorder::Share(UnitRecord shared) {
  const std::lock_guard lock(mutex_);
  // Units already open keep the copy they took in Begin.
  shared_ = std::move(shared);
}

void UnitRecorder::Take(const std::string& port, const RunEvent& event, EventTime at) {
  const std::lock_guard lock(mutex_);
  if (const auto* start = std::get_if<StartEvent>(&event)) {
    Begin(port, *start, at);
    return;
  }
  const auto open = open_.find(port);
  // Without an open unit there is no row to fill, so a status that follows the result is dropped.
  if (open == open_.end()) return;
  UnitRecord& record = open->second.record;
  if (const auto* status = std::get_if<StatusEvent>(&event)) {
    // Known from now on, even to a unit whose program is killed.
    const bool model = !status->model.empty() && status->model != record.model;
    const bool version =
        !status->versionBefore.empty() && status->versionBefore != record.versionBefore;
    if (model) record.model = status->model;
    if (version) record.versionBefore = status->versionBefore;
    // A status that repeats what the row already has causes no write.
    if (model || version) {
      Stamp(open->second, at, false);
      write_(record);
    }
  } else if (const auto* result = std::get_if<ResultEvent>(&event)) {
    record.outcome = OutcomeName(result->outcome);
    record.error = result->error;
    record.reason = result->reason;
    // A result without a model leaves the one that an earlier status gave.
    if (!result->model.empty()) record.model = result->model;
    record.versionBefore = result->versionBefore;
    record.versionAfter = result->version;
    record.blocks = static_cast<std::int64_t>(result->blocks);
    record.blocksResent = static_cast<std::int64_t>(result->lineTrouble.blocksResent);
    record.probeTries = static_cast<std::int64_t>(result->lineTrouble.probeTries);
    record.missedAcks = static_cast<std::int64_t>(result->lineTrouble.MissedAcks());
    End(port, at);
  }
}

void UnitRecorder::RunEnded(const std::string& port, const std::string& why, EventTime at) {
  const std::lock_guard lock(mutex_);
  const auto open = open_.find(port);
  // When the result has come, End has already erased the unit, and the end of its run changes
  // nothing.
  if (open == open_.end()) return;
  open->second.record.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
  open->second.record.reason = why;
  End(port, at);
}

std::vector<UnitRecord> UnitRecorder::OpenRows(EventTime now) {
  const std::lock_guard lock(mutex_);
  std::vector<UnitRecord> rows;
  for (auto& [port, unit] : open_) {
    Stamp(unit, now, false);
    // A copy, so the caller can use the rows once the lock is released and the open units have
    // moved on.
    rows.push_back(unit.record);
  }
  return rows;
}

void UnitRecorder::Stamp(OpenUnit& unit, EventTime at, bool ended) {
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.steady - unit.start.steady);
  unit.record.durationMs = took.count();
  // Adding the monotonic time to the wall-clock start keeps the end right when the system clock is
  // set during a run: a start at 10:00:00.000 that took 42500 ms ends at 10:00:42.500.
  if (ended) unit.record.endedAt = UtcText(unit.start.wall + took);
}

// The port must have an open unit: the iterator is used without a test, and each caller has looked
// the port up first. The row is written before the erase destroys it.
void UnitRecorder::End(const std::string& port, EventTime at) {
  const auto open = open_.find(port);
  Stamp(open->second, at, true);
  write_(open->second.record);
  open_.erase(open);
}

void UnitRecorder::Begin(const std::string& port, const StartEvent& start, EventTime at) {
  // A unit that began and never ended on this port is over now.
  if (const auto open = open_.find(port); open != open_.end()) {
    open->second.record.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
    open->second.record.reason = Message("a new unit started before its result came");
    End(port, at);
  }
  OpenUnit& unit = open_[port];
  unit.start = at;
  UnitRecord& record = unit.record;
  // Replaces the whole row, so it has to come before the unit's own fields are set.
  record = shared_;
  record.id = records::RandomId();
  record.startedAt = UtcText(at.wall);
  record.port = port;
  record.unitSerial = start.unitSerial;
  // What the run opened may be a link to the device, /dev/serial/by-id/...
  const Result<ResolvedPort> resolved = ResolvePort(start.device, present_);
  // A port that cannot be resolved leaves the device empty and skips the USB fields, but the unit
  // is still recorded.
  record.device = resolved ? resolved->device : "";
  if (const std::optional<host::SerialPortInfo>& info =
          resolved ? resolved->listed : std::nullopt) {
    record.usbVendor = info->vendorId;
    record.usbProduct = info->productId;
    record.usbSerial = info->serialNumber;
    record.usbLocation = info->location;
  }
  record.outcome = UnitOutcomeName(UnitOutcome::InProgress);
  write_(record);
}
