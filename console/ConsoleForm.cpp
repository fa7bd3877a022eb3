/*
 * Turns the worker's calls into run events, hands each one to the observer and then shows it in
 * the form's output mode. Start clears what the last run left; captions and positions follow while
 * the run goes on, and PrintOutcome reads the result from the worker object and the global state.
 * On a terminal the progress bar stays on an unfinished line, which status texts, fixture texts
 * and the outcome close before they print.
 */
#include "console/ConsoleForm.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "host/Console.h"
#include "protocol/Bootloader.h"
#include "protocol/ModelName.h"
#include "runs/Outcome.h"
#include "runs/RunEvents.h"
#include "serial/ComPort.h"
#include "text/ShownText.h"
#include "update/CommState.h"
#include "update/MainState.h"
#include "worker/Comm.h"
#include "worker/Completion.h"

namespace {

constexpr std::uint32_t BlockSize = 256;

// The model the running or ended worker has named; empty until it has.
std::string DeviceModelName() {
  // A model code of 0 means that no model is known yet.
  return CommThread && CommThread->FDeviceModel != 0 ? ModelName(CommThread->FDeviceModel) : "";
}

// What the run's retries absorbed.
RunRetries Retries(const TLineHealth& health) {
  RunRetries retries;
  retries.probeTries = health.probeTries;
  // Only resends of the write-buffer command count as resent blocks; those of the write-flash
  // command are not included.
  retries.blocksResent = health.resends[BootCommandIndex(TBootCommandKind::WriteBuffer)];
  std::copy(health.missedAcks.begin(), health.missedAcks.end(), retries.missedAcks.begin());
  return retries;
}

// The completion texts break lines with CR, as the window does; a terminal needs LF.
std::string WithLineFeeds(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

}  // namespace

TConsoleForm::TConsoleForm(OutputMode mode, TOutputQueue& out, TryAgain tryAgain)
    : mode_(mode), out_(out), tryAgain_(tryAgain) {}

void TConsoleForm::Tell(const RunEvent& event) {
  // The observer is optional, and calling an empty std::function would throw.
  if (observer_) observer_(event);
}

void TConsoleForm::Start(const std::string& device) {
  // Without this, the last run's press of Next would still read as the end of the new one. The
  // percent of -1 matches no real position, so the first one is printed even when it is 0.
  advanced_ = false;
  progressLineOpen_ = false;
  lastPercent_ = -1;
  blocksStarted_ = 0;
  const StartEvent start{device};
  Tell(start);
  if (mode_ == OutputMode::Json) out_.Text(EventLine(start));
}

void TConsoleForm::SetProgressCaption(const std::string& text) {
  const StatusEvent status{text, DeviceModelName(), std::string(StatusMeaning(text))};
  Tell(status);
  if (mode_ == OutputMode::Json) {
    out_.Text(EventLine(status));
    return;
  }
  EndProgressLine();
  out_.Text(ShownText(status.Line()) + "\n");
}

void TConsoleForm::SetProgressPosition(std::int32_t percent) {
  // One position is set before each block and a last 100 after them.
  if (blocksStarted_ == 0) programmingStart_ = std::chrono::steady_clock::now();
  if (percent < 100) ++blocksStarted_;
  const ProgressEvent progress{percent};
  Tell(progress);
  switch (mode_) {
    case OutputMode::Json:
      out_.Progress(EventLine(progress));
      break;
    case OutputMode::Plain:
      // Several blocks can fall on the same percent; a file or pipe gets one line for them, not
      // one per block.
      if (percent != lastPercent_) out_.Progress(std::to_string(percent) + " %\n");
      break;
    case OutputMode::Terminal:
      DrawProgressBar(percent);
      break;
  }
  lastPercent_ = percent;
}

void TConsoleForm::DrawProgressBar(std::int32_t percent) {
  // Rounded up, so a partial last block counts: 1000 bytes give (1000 + 255) / 256 = 4 blocks.
  const std::uint32_t total = (ImageLength + BlockSize - 1) / BlockSize;
  // The newest block has only begun, hence the minus one. SetProgressPosition counts it before
  // drawing, so below 100 percent the count is at least 1 and cannot wrap.
  const std::uint32_t written = percent >= 100 ? total : blocksStarted_ - 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - programmingStart_).count();
  // With 40 of 100 blocks written in 8 s the rate is 40 * 256 / 8 = 1280 B/s, which leaves 60 *
  // 256 / 1280 = 12 s. Before the first block is written both values are 0.
  const double bytesPerSecond = seconds > 0 ? written * double{BlockSize} / seconds : 0;
  const double secondsLeft =
      bytesPerSecond > 0 ? (total - written) * double{BlockSize} / bytesPerSecond : 0;

  constexpr int Width = 30;
  // 45 percent fills 45 * 30 / 100 = 13 of the 30 places. The clamp keeps both string lengths from
  // going negative.
  const int filled = std::clamp(percent, 0, 100) * Width / 100;
  char line[160];
  // The leading CR takes the cursor back to the start of the line, so each bar overwrites the one
  // before.
  std::snprintf(line, sizeof line, "\r[%s%s] %3d %%  %u/%u blocks  %.0f B/s  %d:%02d left",
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(Width - filled), '-').c_str(), percent,
                written, total, bytesPerSecond, static_cast<int>(secondsLeft) / 60,
                static_cast<int>(secondsLeft) % 60);
  out_.Progress(line);
  progressLineOpen_ = true;
}

void TConsoleForm::EndProgressLine() {
  // Only DrawProgressBar opens the line, so this prints nothing in the other modes.
  if (progressLineOpen_) out_.Text("\n");
  progressLineOpen_ = false;
}

// Call it after the run has ended but while CommThread still exists, since it is read here without
// a null check.
UpdateOutcome TConsoleForm::PrintOutcome() {
  const UpdateOutcome outcome = LastUpdateOutcome();
  const std::string version = host::Cp932ToUtf8(DeviceVersion);
  const CompletionTexts texts = CommandLineCompletionTexts(ShownText(version), tryAgain_);
  const std::string reason = outcome == UpdateOutcome::Failed ? ComProblem : std::string();
  if (!reason.empty()) {
    // ComPortName is the port box text behind the "\\.\" prefix.
    const bool notOpened = ErrorText == "COMポートが開けません";
    // The reason goes to stderr in every mode, so in JSON mode stdout carries nothing but events.
    std::cerr << "kavflash: "
              << ShownText(notOpened ? "cannot open " + ComPortName.substr(4) + ": " + reason
                                     : reason)
              << std::endl;
  }
  // The new version is filled in only on success; the version before the update is passed in every
  // case.
  const ResultEvent result{outcome,
                           ErrorText,
                           reason,
                           host::Cp932ToUtf8(CommThread->FVersionBeforeUpdate),
                           outcome == UpdateOutcome::Success ? version : "",
                           DeviceModelName(),
                           CommThread->FLineHealth.blocks,
                           Retries(CommThread->FLineHealth)};
  Tell(result);
  if (mode_ == OutputMode::Json) {
    out_.Text(EventLine(result));
  } else {
    EndProgressLine();
    out_.Text("\n" + texts.heading + "\n" + WithLineFeeds(texts.body) + "\n");
  }
  return outcome;
}

// The event carries the text as given; only the printed line goes through ShownText.
void TConsoleForm::PrintFixture(const std::string& state, const std::string& text) {
  const UnitEvent unit{state, text};
  Tell(unit);
  if (mode_ == OutputMode::Json) {
    out_.Text(EventLine(unit));
    return;
  }
  EndProgressLine();
  out_.Text(ShownText(text) + "\n");
}

void TConsoleForm::PrintSummary(const UnitTally& tally) {
  const SummaryEvent summary{tally.succeeded, tally.failed, tally.cancelled};
  Tell(summary);
  if (mode_ == OutputMode::Json) {
    out_.Text(EventLine(summary));
    return;
  }
  out_.Text("\n" + tally.Summary() + "\n");
}
