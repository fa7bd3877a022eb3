#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "services/runs/RunEvents.h"

// What reaches a station's supervising thread: a line from one port's run (an event on its
// output, a message on its error output), the end of a run with its exit code, an
// operator's request to stop every run or one port's, a unit's serial for one port's run or
// its withdrawal, or a notice of the station's own; each with
// the time it came, which is when it happened for the units' records, however long it waits here.
struct StationMessage {
  std::size_t port;
  enum class Kind {
    Event,
    Error,
    Ended,
    StopRequest,
    PortStopRequest,
    UnitSerial,
    Withdrawal,
    Notice
  } kind;
  std::string text;
  int exitCode = 0;
  EventTime at = EventTime::Now();
};

// The messages of every port's readers, in the order they came, for the one thread that
// supervises.
class StationMailbox {
 public:
  void Post(StationMessage message) {
    {
      const std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
    }
    changed_.notify_one();
  }
  // The next message, or nothing once `wait` has passed.
  std::optional<StationMessage> Take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, wait, [&] { return !messages_.empty(); })) return std::nullopt;
    StationMessage message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<StationMessage> messages_;
};
