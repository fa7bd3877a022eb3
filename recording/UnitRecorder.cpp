#include "recording/UnitRecorder.h"

#include <cstdio>
#include <random>

#include "KavVersion.h"
#include "host/ProcessRunning.h"
#include "protocol/ModelName.h"
#include "records/Sha256.h"
#include "records/UnitOutcome.h"
#include "runs/Outcome.h"
#include "update/CommState.h"

namespace {

// 128 random bits: rows of several benches in one database never collide.
std::string NewUnitId() {
  std::random_device random;
  std::string id;
  char digits[9];
  for (int i = 0; i < 4; ++i) {
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
    id += digits;
  }
  return id;
}

}  // namespace

UnitRecord SharedFields(const std::string& imageFile) {
  // The image as it was checked: header and body, which is the whole of a good file.
  std::vector<std::uint8_t> bytes(ImageHeader.begin(), ImageHeader.end());
  bytes.insert(bytes.end(), ImageData.begin(), ImageData.begin() + ImageLength);
  char base[16];
  std::snprintf(base, sizeof base, "0x%06X", static_cast<unsigned>(ImageBaseAddress));
  UnitRecord shared;
  shared.host = host::HostName();
  shared.pid = host::CurrentProcessId();
  shared.programVersion = KavVersion;
  shared.imageFile = imageFile;
  shared.imageSize = static_cast<std::int64_t>(bytes.size());
  shared.imageSha256 = Sha256Hex(bytes.data(), bytes.size());
  shared.imageType = ImageHighSpeed ? "high-speed" : "normal";
  shared.imageModel = ModelName(ImageModel);
  shared.imageBase = base;
  return shared;
}

// Rounds down rather than towards zero, so the time of day is never negative: 5 ms before 1970
// gives 1969-12-31T23:59:59.995Z. The fixed width lets ReadRecords sort the text by time.
std::string UtcText(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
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

UnitRecorder::UnitRecorder(RecordStore& store, UnitRecord shared, PresentPorts present,
                           std::function<void(const std::string&)> warn,
                           std::function<Clock::time_point()> now)
    : store_(store),
      shared_(std::move(shared)),
      present_(std::move(present)),
      warn_(std::move(warn)),
      now_(std::move(now)) {}

void UnitRecorder::Take(const std::string& port, const RunEvent& event) {
  if (const auto* start = std::get_if<StartEvent>(&event)) {
    Begin(port, start->device);
    return;
  }
  const auto open = open_.find(port);
  if (open == open_.end()) return;
  if (const auto* status = std::get_if<StatusEvent>(&event)) {
    if (!status->model.empty()) open->second.record.model = status->model;
  } else if (const auto* result = std::get_if<ResultEvent>(&event)) {
    Complete(open->second, *result);
    open_.erase(open);
  }
}

void UnitRecorder::RunEnded(const std::string& port, const std::string& why) {
  const auto open = open_.find(port);
  if (open == open_.end()) return;
  const Clock::time_point end = now_();
  UnitRecord& record = open->second.record;
  record.endedAt = UtcText(end);
  record.outcome = UnitOutcomeName(UnitOutcome::Interrupted);
  record.reason = why;
  record.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - open->second.start).count();
  Write(record);
  open_.erase(open);
}

void UnitRecorder::Begin(const std::string& port, const std::string& device) {
  // A unit that began and never ended on this port is over now.
  RunEnded(port, "a new unit started before its result came");
  OpenUnit& unit = open_[port];
  unit.start = now_();
  UnitRecord& record = unit.record;
  record = shared_;
  record.id = NewUnitId();
  record.startedAt = UtcText(unit.start);
  record.port = port;
  // What the run opened may be a link to the device, /dev/serial/by-id/...
  const ResolvedPort resolved = ResolvePort(device, present_);
  record.device = resolved.device;
  if (const std::optional<host::SerialPortInfo>& info = resolved.listed) {
    record.usbVendor = info->vendorId;
    record.usbProduct = info->productId;
    record.usbSerial = info->serialNumber;
    record.usbLocation = info->location;
  }
  record.outcome = UnitOutcomeName(UnitOutcome::InProgress);
  Write(record);
}

void UnitRecorder::Complete(OpenUnit& unit, const ResultEvent& result) {
  const Clock::time_point end = now_();
  UnitRecord& record = unit.record;
  record.endedAt = UtcText(end);
  record.outcome = OutcomeName(result.outcome);
  record.error = result.error;
  record.reason = result.reason;
  if (!result.model.empty()) record.model = result.model;
  record.versionBefore = result.versionBefore;
  record.versionAfter = result.version;
  record.blocks = static_cast<std::int64_t>(result.blocks);
  record.blocksResent = static_cast<std::int64_t>(result.retries.blocksResent);
  record.probeTries = static_cast<std::int64_t>(result.retries.probeTries);
  record.missedAcks = static_cast<std::int64_t>(result.retries.MissedAcks());
  record.durationMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(end - unit.start).count();
  Write(record);
}

void UnitRecorder::Write(const UnitRecord& record) {
  std::string problem;
  if (store_.Put(record, problem)) {
    lastProblem_.clear();
    return;
  }
  // Told once while it lasts, not once per unit.
  if (problem == lastProblem_) return;
  lastProblem_ = problem;
  warn_("the unit on " + record.port + " could not be recorded: " + problem);
}
