#include "apps/kavflash/console/ConsolePrinter.h"

#include <algorithm>
#include <cstdio>
#include <variant>

#include "services/text/ShownText.h"

namespace {

constexpr std::uint32_t BlockSize = 256;

// The completion texts break lines with CR, as the window does; a terminal needs LF.
std::string WithLineFeeds(std::string text) {
  std::replace(text.begin(), text.end(), '\r', '\n');
  return text;
}

}  // namespace

void ConsolePrinter::Print(const RunEvent& event) {
  if (const auto* start = std::get_if<StartEvent>(&event)) {
    Start(*start);
  } else if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
    Progress(*progress);
  } else if (mode_ == OutputMode::Json) {
    out_.Text(EventLine(event));
  } else if (const auto* status = std::get_if<StatusEvent>(&event)) {
    Line(ShownText(status->Line()));
  } else if (const auto* unit = std::get_if<UnitEvent>(&event)) {
    Line(ShownText(unit->text));
  } else if (const auto* result = std::get_if<ResultEvent>(&event)) {
    Result(*result);
  } else if (const auto* summary = std::get_if<SummaryEvent>(&event)) {
    out_.Text("\n" + summary->Summary() + "\n");
  }
}

void ConsolePrinter::Start(const StartEvent& start) {
  progressLineOpen_ = false;
  lastPercent_ = -1;
  blocksStarted_ = 0;
  if (mode_ == OutputMode::Json) out_.Text(EventLine(start));
}

void ConsolePrinter::Progress(const ProgressEvent& progress) {
  const std::int32_t percent = progress.percent;
  // One position is set before each block and a last 100 after them.
  if (blocksStarted_ == 0) programmingStart_ = std::chrono::steady_clock::now();
  if (percent < 100) ++blocksStarted_;
  switch (mode_) {
    case OutputMode::Json:
      out_.Progress(EventLine(progress));
      break;
    case OutputMode::Plain:
      if (percent != lastPercent_) out_.Progress(std::to_string(percent) + " %\n");
      break;
    case OutputMode::Terminal:
      DrawProgressBar(percent);
      break;
  }
  lastPercent_ = percent;
}

void ConsolePrinter::Result(const ResultEvent& result) {
  const CompletionTexts texts = CommandLineCompletionTexts(result.outcome, result.error,
                                                           ShownText(result.version), tryAgain_);
  EndProgressLine();
  out_.Text("\n" + texts.heading + "\n" + WithLineFeeds(texts.body) + "\n");
}

void ConsolePrinter::Line(const std::string& shown) {
  EndProgressLine();
  out_.Text(shown + "\n");
}

void ConsolePrinter::DrawProgressBar(std::int32_t percent) {
  const std::uint32_t total = (imageLength_ + BlockSize - 1) / BlockSize;
  const std::uint32_t written = percent >= 100 ? total : blocksStarted_ - 1;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - programmingStart_).count();
  const double bytesPerSecond = seconds > 0 ? written * double{BlockSize} / seconds : 0;
  const double secondsLeft =
      bytesPerSecond > 0 ? (total - written) * double{BlockSize} / bytesPerSecond : 0;

  constexpr int Width = 30;
  const int filled = std::clamp(percent, 0, 100) * Width / 100;
  char line[160];
  std::snprintf(line, sizeof line, "\r[%s%s] %3d %%  %u/%u blocks  %.0f B/s  %d:%02d left",
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(Width - filled), '-').c_str(), percent,
                written, total, bytesPerSecond, static_cast<int>(secondsLeft) / 60,
                static_cast<int>(secondsLeft) % 60);
  out_.Progress(line);
  progressLineOpen_ = true;
}

void ConsolePrinter::EndProgressLine() {
  if (progressLineOpen_) out_.Text("\n");
  progressLineOpen_ = false;
}
