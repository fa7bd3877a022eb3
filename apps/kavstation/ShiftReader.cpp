#include "apps/kavstation/ShiftReader.h"

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host/Files.h"
#include "services/recording/Recording.h"
#include "services/recording/UnitRecorder.h"
#include "services/result/Result.h"
#include "services/text/ShownText.h"

struct ShiftReader::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  bool closed = false;
  std::function<void(ShiftView)> deliver;
};

namespace {

// What the records have to tell has no place in the window; it goes where kavstation's own
// lines go.
void Tell(const std::string& text) { std::cerr << "kavstation: " << ShownText(text) << std::endl; }

ShiftView ReadShift(const std::string& from) {
  const RecordInstant now =
      std::chrono::floor<std::chrono::milliseconds>(ShiftReader::Clock::now());
  const std::optional<RecordInstant> dayStart = LocalDayStart(now);
  if (!dayStart) return {};
  if (!NamesRecordServer(from)) {
    std::error_code unknown;
    if (!std::filesystem::exists(host::PathOfUtf8(from), unknown)) return {};
  }
  RecordFilter today;
  today.since = UtcText(*dayStart);
  const Result<RecordsRead> read = ReadRecords(from, today);
  if (!read) {
    Tell(read.Reason());
    return {};
  }
  for (const std::string& notice : read->notices) Tell(notice);
  return ShiftOf(read->rows, now);
}

}  // namespace

ShiftReader::ShiftReader(std::string from, std::function<void(ShiftView)> deliver,
                         std::chrono::milliseconds settle)
    : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
  if (from.empty()) from = DefaultRecordFile();
  std::thread([shared = shared_, from = std::move(from), settle] {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->changed.wait(lock, [&] { return shared->asked || shared->closed; });
      if (shared->closed) return;
      if (shared->changed.wait_for(lock, settle, [&] { return shared->closed; })) return;
      shared->asked = false;
      lock.unlock();
      ShiftView view = ReadShift(from);
      lock.lock();
      if (shared->closed) return;
      shared->deliver(std::move(view));
    }
  }).detach();
}

ShiftReader::~ShiftReader() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->changed.notify_all();
}

void ShiftReader::Request() {
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->asked = true;
  }
  shared_->changed.notify_all();
}
