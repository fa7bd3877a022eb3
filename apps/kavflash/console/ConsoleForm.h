#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/worker/MainForm.h"
#include "core/worker/RunResult.h"
#include "services/runs/RunEvents.h"

// The window of the command line: what the worker shows becomes the run's events, told to
// `tell` (which prints them, records the unit, traces the wire), and its press of Next ends
// the wait for the run. Calls come on the main thread.
class TConsoleForm : public TMainForm {
 public:
  explicit TConsoleForm(std::function<void(const RunEvent&)> tell);

  void SetProgressCaption(const std::string& text) override;
  void SetProgressPosition(std::int32_t percent) override;
  void RunEnded(const TRunResult& result) override;
  void ClickNextButton() override { advanced_ = true; }

  // What the program holds each run to once the worker has ended it, before its result is
  // told: a job's version after.
  void Judge(std::function<void(TRunResult&)> judge) { judge_ = std::move(judge); }
  // Forgets the last run, before the next one starts on `device`, for the unit of
  // `unitSerial` (empty: not named).
  void Start(const std::string& device, const std::string& unitSerial = {});
  bool Advanced() const { return advanced_; }
  // How the run that just ended ended, as its worker handed it over.
  const TRunResult& Result() const { return result_; }
  // Tells the result event of the run that just ended.
  void TellResult();

 private:
  std::function<void(const RunEvent&)> tell_;
  std::function<void(TRunResult&)> judge_;
  bool advanced_ = false;
  TRunResult result_;
};
