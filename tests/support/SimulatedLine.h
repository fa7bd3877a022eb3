#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/worker/Comm.h"
#include "core/worker/MainForm.h"
#include "core/worker/SyncQueue.h"
#include "sim/device/SimDevice.h"
#include "sim/doubles/FakePort.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

// The window as the worker sees it: records what it was shown and pressed.
class RecordingForm : public TMainForm {
 public:
  void SetProgressCaption(const std::string& text) override;
  void SetProgressPosition(std::int32_t percent) override;
  void ClickNextButton() override { ++nextClicks; }
  void RunEnded(const TRunResult& result) override {
    results.push_back(result);
    nextClicksAtResults.push_back(nextClicks);
  }

  std::vector<std::string> statuses;
  // Each run's result as handed over, and how many clicks of Next had come before it.
  std::vector<TRunResult> results;
  std::vector<int> nextClicksAtResults;
  std::vector<std::int32_t> progress;
  int nextClicks = 0;
  // Runs on the main thread after a status line is shown (a test's operator).
  std::function<void(const std::string&)> onStatus;
};

// A simulated device behind the fake port on a virtual clock, with a main thread that
// serves the worker's synchronized calls. Every test starts from program-start state.
class SimulatedLineTest : public ::testing::Test {
 protected:
  SimulatedLineTest();
  ~SimulatedLineTest() override;

  // Replaces the device on the line.
  sim::SimDevice& UseDevice(const sim::SimOptions& options);
  sim::SimDevice& Device() { return *device_; }
  // Writes an image with `layout` and loads it into the update state.
  void LoadImage(const ImageFileLayout& layout);
  // Opens the port as a run does (on the test thread) and forgets the calls so far.
  void OpenPort();

  // Runs `operation` on a worker thread while this thread serves its synchronized calls.
  template <typename Operation>
  auto OnWorker(Operation operation) {
    std::optional<decltype(operation(std::declval<TComm&>()))> result;
    TComm worker([&](TComm& comm) { result = operation(comm); });
    Serve(worker);
    return *result;
  }
  // Serves synchronized calls until `worker` has ended (bounded).
  void Serve(const TComm& worker);

  // The bytes of every platform write, in order, one entry per write.
  std::vector<std::vector<std::uint8_t>> Writes() const;
  // Everything written, as one string, and how often `text` occurs in it.
  std::string Wire() const;
  std::size_t OnWire(const std::string& text) const;
  std::size_t Count(testsupport::PortCallKind kind) const;
  // Sleeps of exactly `ms`, in order.
  std::size_t SleepsOf(std::uint32_t ms) const;

  testsupport::FakePort port;
  RecordingForm form;
  TSyncQueue mainThread;
  TempDir dir;

 private:
  std::optional<sim::SimDevice> device_;
};

std::vector<std::uint8_t> Bytes(const std::string& text);
