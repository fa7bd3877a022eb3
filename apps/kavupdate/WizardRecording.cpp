#include "apps/kavupdate/WizardRecording.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>

#include "platform/host/PortList.h"
#include "services/image/CheckedImage.h"
#include "services/recording/RecordWriter.h"
#include "services/recording/Recording.h"
#include "services/result/Result.h"
#include "services/text/ShownText.h"

namespace {

void Note(const std::string& text) { std::cerr << "kavupdate: " << ShownText(text) << std::endl; }

bool IsOff(const std::string& setting) {
  constexpr std::string_view off = "off";
  return std::equal(setting.begin(), setting.end(), off.begin(), off.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

}  // namespace

RecordPlace RecordPlaceOf(const std::optional<std::string>& setting) {
  if (!setting) return {};
  if (IsOff(*setting)) return {true, {}};
  return {false, *setting};
}

WizardRecording::WizardRecording(std::string where) : where_(std::move(where)) {}

WizardRecording::~WizardRecording() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void WizardRecording::Start(const std::string& port, const std::string& imageFile,
                            const CheckedJob* job) {
  Unit unit{port, SharedFields(job ? job->image : LoadedImageAsChecked(imageFile))};
  if (job) StampJob(unit.shared, *job);
  Queue({std::move(unit), StartEvent{port}, EventTime::Now()});
}

void WizardRecording::Take(const RunEvent& event) {
  Queue({std::nullopt, event, EventTime::Now()});
}

void WizardRecording::Queue(Item item) {
  {
    const std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    if (!thread_.joinable()) thread_ = std::thread([this] { Record(); });
  }
  queued_.notify_one();
}

void WizardRecording::Record() {
  std::unique_ptr<RecordWriter> writer;
  // Its rows go to the writer, which asks it for the units in progress until it is closed.
  UnitRecorder recorder([&writer](const UnitRecord& row) { writer->Write(row); }, {},
                        host::ListSerialPorts);
  std::string port;
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [this] { return closing_ || !items_.empty(); });
      if (items_.empty()) break;
      item = std::move(items_.front());
      items_.pop_front();
    }
    if (item.unit) {
      if (!writer) {
        // A server that cannot be reached is no reason not to record: rows wait in the spool.
        Result<std::unique_ptr<RecordWriter>> opened = OpenRecording(where_, true);
        if (!opened) {
          Note(opened.Reason() + "; this unit is not recorded");
        } else {
          writer = std::move(opened).Value();
          writer->Start(Note, [&recorder] { return recorder.OpenRows(EventTime::Now()); });
        }
      }
      port = item.unit->port;
      recorder.Share(item.unit->shared);
    }
    if (writer) recorder.Take(port, item.event, item.at);
  }
  if (writer) writer->Close();
}
