/*
 * Reads the day's records on a detached thread and hands each result to a callback. A request
 * raises a counter and wakes the thread, which lets the store settle, notes the counter, reads
 * with the mutex released and delivers the result with the number it noted. The thread shares
 * ownership of the counters and the closed flag, so it can outlive the reader that started it.
 */
#include "apps/kavstation/ShiftReader.h"

#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/kavstation/StationLine.h"
#include "platform/host/Files.h"
#include "services/recording/Recording.h"
#include "services/recording/UnitRecorder.h"
#include "services/result/Result.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

struct ShiftReader::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  // A read is due while asked is greater than read; both only grow, under the mutex.
  std::uint64_t asked = 0;
  std::uint64_t read = 0;
  bool closed = false;
  std::function<void(ShiftRead)> deliver;
};

namespace {

// What the records have to tell has no place in the window; it goes where kavstation's own
// lines go.
void Tell(const std::string& text) { std::cerr << StationLine(text) << std::endl; }

// The day's rows and their yields, read as records --summary reads them, so that the
// window's yields are its.
Result<ShiftView> ReadDay(const std::string& from, const RecordFilter& today, RecordInstant now) {
  const Result<std::unique_ptr<StoredRecords>> records = StoredRecords::Open(from, today);
  if (!records) return records.WhyNot();
  for (const std::string& notice : (*records)->Notices()) Tell(notice);
  std::vector<UnitRecord> rows;
  if (const Result<> each = (*records)->Each([&](const UnitRecord& row) { rows.push_back(row); });
      !each) {
    return each.WhyNot();
  }
  const Result<std::vector<UnitYield>> yields = (*records)->Yields();
  if (!yields) return yields.WhyNot();
  return ShiftOf(rows, *yields, now);
}

ShiftRead ReadShift(const std::string& from) {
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
  const Result<ShiftView> view = ReadDay(from, today, now);
  if (!view) {
    Tell(view.Reason());
    return {{}, ShownText(Translated(view.Reason())), 0};
  }
  return {*view, {}, 0};
}

}  // namespace

ShiftReader::ShiftReader(std::string from, std::function<void(ShiftRead)> deliver,
                         std::chrono::milliseconds settle)
    : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
  if (from.empty()) from = DefaultRecordFile();
  std::thread([shared = shared_, from = std::move(from), settle] {
    std::unique_lock lock(shared->mutex);
    for (;;) {
      shared->changed.wait(lock, [&] { return shared->asked > shared->read || shared->closed; });
      if (shared->closed) return;
      // True only when the reader was closed during the settling time. Requests made meanwhile
      // raise asked and are answered by the same read.
      if (shared->changed.wait_for(lock, settle, [&] { return shared->closed; })) return;
      // Noted before the mutex is released: if asked is 3 here and two requests come during the
      // read, it becomes 5, and one more read answers both.
      shared->read = shared->asked;
      lock.unlock();
      ShiftRead read = ReadShift(from);
      lock.lock();
      if (shared->closed) return;
      read.answers = shared->read;
      // Called with the mutex held, so the destructor cannot finish in the middle of a delivery.
      // The callback must not call Request, which locks the same mutex.
      shared->deliver(std::move(read));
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

std::uint64_t ShiftReader::Request() {
  std::uint64_t request = 0;
  {
    const std::lock_guard lock(shared_->mutex);
    request = ++shared_->asked;
  }
  shared_->changed.notify_all();
  return request;
}
