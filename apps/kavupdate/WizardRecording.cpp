#include "apps/kavupdate/WizardRecording.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <memory>
#include <utility>

#include "platform/host/PortList.h"
#include "platform/host/UserLanguage.h"
#include "services/image/CheckedImage.h"
#include "services/recording/RecordWriter.h"
#include "services/recording/Recording.h"
#include "services/result/Result.h"
#include "services/text/ProgramLine.h"

namespace {

// In the user's language, as kavflash's lines are; the wizard's own texts are Japanese always.
void Note(const std::string& text) {
  static const Language user = host::UserReadsJapanese() ? Language::Japanese : Language::English;
  std::cerr << ProgramLineIn("kavupdate", text, user) << std::endl;
}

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

bool WizardRecording::Unsaved() {
  std::unique_lock lock(mutex_);
  if (!handed_.wait_for(lock, RecordWriterTiming{}.answerWithin,
                        [this] { return items_.empty() && !handing_; })) {
    return false;
  }
  const bool unrecorded = std::exchange(unrecorded_, false);
  RecordWriter* const writer = writer_.get();
  lock.unlock();
  return unrecorded || (writer && writer->Unsaved());
}

void WizardRecording::Record() {
  // Its rows go to the writer, which asks it for the units in progress until it is closed.
  UnitRecorder recorder([this](const UnitRecord& row) { writer_->Write(row); }, {},
                        host::ListSerialPorts);
  std::string port;
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      handing_ = false;
      handed_.notify_all();
      queued_.wait(lock, [this] { return closing_ || !items_.empty(); });
      if (items_.empty()) break;
      item = std::move(items_.front());
      items_.pop_front();
      handing_ = true;
    }
    if (item.unit) {
      if (!writer_) {
        Result<std::unique_ptr<RecordWriter>> opened = OpenRecordingAnyway(where_);
        if (!opened) {
          Note(Message("{1}; this unit is not recorded", {opened.Reason()}));
          const std::lock_guard lock(mutex_);
          unrecorded_ = true;
        } else {
          std::unique_ptr<RecordWriter> writer = std::move(opened).Value();
          writer->Start(Note, [&recorder] { return recorder.OpenRows(EventTime::Now()); });
          const std::lock_guard lock(mutex_);
          writer_ = std::move(writer);
        }
      }
      port = item.unit->port;
      recorder.Share(item.unit->shared);
    }
    if (writer_) recorder.Take(port, item.event, item.at);
  }
  if (writer_) writer_->Close();
}
