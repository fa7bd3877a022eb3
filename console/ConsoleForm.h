#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "console/OutputQueue.h"
#include "runs/Outcome.h"
#include "runs/RunEvents.h"
#include "worker/Completion.h"
#include "worker/MainForm.h"

// How kavflash reports: a live progress bar on a terminal, plain lines into a file or
// pipe, or one JSON object per event.
enum class OutputMode { Terminal, Plain, Json };

// The window of the command line: the worker's status lines and progress are printed
// instead of drawn, and its press of Next ends the wait for the run.
class TConsoleForm : public TMainForm {
 public:
  // `tryAgain`: how the session's operator updates a unit again that did not succeed.
  TConsoleForm(OutputMode mode, TOutputQueue& out, TryAgain tryAgain);

  void SetProgressCaption(const std::string& text) override;
  void SetProgressPosition(std::int32_t percent) override;
  void ClickNextButton() override { advanced_ = true; }

  // Is given every event of the runs as it is made, in every output mode: what records
  // units and traces the wire follows the runs through it.
  void Observe(std::function<void(const RunEvent&)> observer) { observer_ = std::move(observer); }

  // Forgets the last run, before the next one starts on `device`.
  void Start(const std::string& device);
  bool Advanced() const { return advanced_; }
  // Prints the outcome of the run that just ended and returns it.
  UpdateOutcome PrintOutcome();
  // What a bench fixture between units is waiting for (--continuous): `state` names it
  // for JSON, `text` says it to the operator.
  void PrintFixture(const std::string& state, const std::string& text);
  // The closing line of a session of several units.
  void PrintSummary(const UnitTally& tally);

 private:
  void Tell(const RunEvent& event);
  void EndProgressLine();
  void DrawProgressBar(std::int32_t percent);

  OutputMode mode_;
  TOutputQueue& out_;
  TryAgain tryAgain_;
  std::function<void(const RunEvent&)> observer_;
  bool advanced_ = false;
  bool progressLineOpen_ = false;
  std::int32_t lastPercent_ = -1;
  // Blocks whose programming began in this run; the first starts the clock.
  std::uint32_t blocksStarted_ = 0;
  std::chrono::steady_clock::time_point programmingStart_;
};
