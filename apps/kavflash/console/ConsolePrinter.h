#pragma once

#include <chrono>
#include <cstdint>

#include "apps/kavflash/console/OutputQueue.h"
#include "services/runs/CompletionTexts.h"
#include "services/runs/RunEvents.h"

// How kavflash reports: a live progress bar on a terminal, plain lines into a file or
// pipe, or one JSON object per event.
enum class OutputMode { Terminal, Plain, Json };

// Prints the events of one port's runs on standard output, as `mode` asks.
class ConsolePrinter {
 public:
  // `imageLength`: the body of the image the runs write, for the progress bar's blocks;
  // `tryAgain`: how the session's operator updates a unit again that did not succeed.
  ConsolePrinter(OutputMode mode, TOutputQueue& out, std::uint32_t imageLength, TryAgain tryAgain)
      : mode_(mode), out_(out), imageLength_(imageLength), tryAgain_(tryAgain) {}

  void Print(const RunEvent& event);

 private:
  void Start(const StartEvent& start);
  void Progress(const ProgressEvent& progress);
  void Result(const ResultEvent& result);
  // A line of text, after the progress line if one is open.
  void Line(const std::string& shown);
  void EndProgressLine();
  void DrawProgressBar(std::int32_t percent);

  const OutputMode mode_;
  TOutputQueue& out_;
  const std::uint32_t imageLength_;
  const TryAgain tryAgain_;
  bool progressLineOpen_ = false;
  std::int32_t lastPercent_ = -1;
  // Blocks whose programming began in this run; the first starts the clock.
  std::uint32_t blocksStarted_ = 0;
  std::chrono::steady_clock::time_point programmingStart_;
};
