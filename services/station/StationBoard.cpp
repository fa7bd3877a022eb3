#include "services/station/StationBoard.h"

#include <algorithm>
#include <cstdio>

#include "services/runs/CompletionTexts.h"
#include "services/runs/ExitCodes.h"
#include "services/runs/LineTrouble.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

double Seconds(StationBoard::Clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

std::string Minutes(double seconds) {
  if (seconds < 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(seconds) / 60,
                static_cast<int>(seconds) % 60);
  return text;
}

// `shown` padded with blanks to `columns` terminal columns.
std::string Padded(const std::string& shown, std::size_t columns) {
  const std::size_t width = DisplayWidth(shown);
  return width >= columns ? shown : shown + std::string(columns - width, ' ');
}

// A port's line for plain output.
std::string PortLine(const StationBoard::Port& port, const std::string& text) {
  return ShownText(port.name + ": " + text);
}

}  // namespace

StationBoard::StationBoard(const std::vector<std::string>& ports, std::uint32_t imageLength)
    : imageLength_(imageLength) {
  for (const std::string& name : ports) {
    ports_.emplace_back();
    ports_.back().name = name;
  }
}

std::string StationBoard::Take(std::size_t index, const RunEvent& event, Clock::time_point now) {
  Port& port = ports_.at(index);
  if (port.failedByStation) return {};
  // A unit begins with its start, or with its first status from a run that tells none.
  const auto beginUnit = [&] {
    if (port.inUnit) return;
    port.inUnit = true;
    port.unitStart = now;
    port.percent = -1;
    port.bytesPerSecond = 0;
    port.secondsLeft = -1;
    port.outcome.clear();
    port.scanRefused = false;
  };
  if (std::holds_alternative<StartEvent>(event)) {
    beginUnit();
    return {};
  }
  if (const auto* status = std::get_if<StatusEvent>(&event)) {
    beginUnit();
    port.stage = status->Line();
    if (!status->model.empty()) port.model = status->model;
    return PortLine(port, port.stage);
  }
  if (const auto* progress = std::get_if<ProgressEvent>(&event)) {
    const std::int32_t percent = progress->percent;
    if (port.percent < 0) port.programmingStart = now;
    const double elapsed = Seconds(now - port.programmingStart);
    const double done = imageLength_ * std::clamp(percent, 0, 100) / 100.0;
    if (elapsed > 0 && done > 0) {
      port.bytesPerSecond = done / elapsed;
      port.secondsLeft = (imageLength_ - done) / port.bytesPerSecond;
    }
    const bool changed = percent != port.percent;
    port.percent = percent;
    return changed ? PortLine(port, std::to_string(percent) + " %") : std::string();
  }
  if (const auto* result = std::get_if<ResultEvent>(&event)) {
    port.inUnit = false;
    port.unitSeconds += Seconds(now - port.unitStart);
    if (!result->model.empty()) port.model = result->model;
    port.blocks += result->blocks;
    port.missedAcks += result->lineTrouble.MissedAcks();
    port.units.Count(result->outcome);
    port.outcome =
        ShortOutcomeText(result->outcome, result->version, result->error, result->reason);
    port.stage.clear();
    return PortLine(port, port.outcome);
  }
  if (const auto* unit = std::get_if<UnitEvent>(&event)) {
    // The run asks again at once: why it refused the scan is what the operator must read.
    if (unit->state == "scan" && port.scanRefused) return PortLine(port, unit->text);
    port.scanRefused = unit->state == "refused";
    port.stage = unit->text;
    return PortLine(port, port.stage);
  }
  return {};
}

void StationBoard::End(std::size_t index, int exitCode, const std::string& why) {
  Port& port = ports_.at(index);
  port.ended = true;
  // What a fixture waited for is no longer true once its run has ended.
  port.stage.clear();
  const bool told = exitCode == ExitSuccess || exitCode == ExitFailed || exitCode == ExitCancelled;
  if (port.failedByStation || (!port.inUnit && told)) return;
  port.inUnit = false;
  // A run stopped at once has no outcome to tell, but says so in its exit code.
  if (exitCode == ExitCancelled) {
    port.units.Count(UpdateOutcome::Cancelled);
    port.outcome = ShortOutcomeText(UpdateOutcome::Cancelled, "", "");
    return;
  }
  // Counted as failed, and said as its record and the day's list have it: interrupted.
  port.units.Count(UpdateOutcome::Failed);
  port.outcome = "途中で終了: " + Translated(why);
}

std::string StationBoard::Fail(std::size_t index, const std::string& why) {
  Port& port = ports_.at(index);
  if (port.failedByStation) return {};
  port.failedByStation = true;
  port.inUnit = false;
  port.stage.clear();
  port.units.Count(UpdateOutcome::Failed);
  port.outcome = ShortOutcomeText(UpdateOutcome::Failed, "", why);
  return PortLine(port, port.outcome);
}

bool StationBoard::AllEnded() const {
  return std::all_of(ports_.begin(), ports_.end(), [](const Port& p) { return p.ended; });
}

int StationBoard::ExitCode() const {
  UnitTally all;
  for (const Port& port : ports_) all += port.units;
  return all.ExitCode();
}

double StationBoard::MissedAcksPer1000Blocks(std::size_t index) const {
  const Port& port = ports_.at(index);
  return ::MissedAcksPer1000Blocks(port.missedAcks, port.blocks);
}

bool StationBoard::IsLineTrouble(std::size_t index) const {
  std::vector<double> others;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    if (i != index && ports_[i].blocks > 0) others.push_back(MissedAcksPer1000Blocks(i));
  }
  return ::IsLineTrouble(MissedAcksPer1000Blocks(index), std::move(others));
}

StationSummaryEvent StationBoard::Summary() const {
  StationSummaryEvent summary;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const Port& port = ports_[i];
    const int units = port.units.Units();
    summary.ports.push_back({port.name, port.units, units > 0 ? port.unitSeconds / units : 0.0,
                             port.blocks, port.missedAcks, MissedAcksPer1000Blocks(i),
                             IsLineTrouble(i)});
  }
  summary.exitCode = ExitCode();
  return summary;
}

std::vector<std::string> StationBoard::Table(std::size_t width) const {
  const std::string portHeading = Localized("PORT");
  std::size_t nameWidth = DisplayWidth(portHeading);
  for (const Port& port : ports_) {
    nameWidth = std::max(nameWidth, DisplayWidth(ShownText(port.name)));
  }
  const auto row = [&](const std::string& name, const std::string& model,
                       const std::string& percent, const std::string& speed,
                       const std::string& left, const std::string& stage) {
    return CutToWidth(Padded(ShownText(name), nameWidth) + "  " + Padded(ShownText(model), 6) +
                          " " + Padded(percent, 4) + " " + Padded(speed, 7) + " " +
                          Padded(left, 5) + "  " + ShownText(stage),
                      width);
  };
  std::vector<std::string> lines{
      row(portHeading, Localized("MODEL"), "  %", "B/s", Localized("LEFT"), Localized("STAGE"))};
  for (const Port& port : ports_) {
    char percent[16] = "", speed[16] = "";
    if (port.inUnit && port.percent >= 0)
      std::snprintf(percent, sizeof percent, "%3d", port.percent);
    if (port.inUnit && port.bytesPerSecond > 0)
      std::snprintf(speed, sizeof speed, "%.0f", port.bytesPerSecond);
    lines.push_back(row(port.name, port.model, percent, speed,
                        port.inUnit ? Minutes(port.secondsLeft) : "",
                        port.inUnit || port.outcome.empty() ? port.stage : port.outcome));
  }
  return lines;
}

std::vector<std::string> StationBoard::SummaryLines() const {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < ports_.size(); ++i) {
    const Port& port = ports_[i];
    const int units = port.units.Units();
    char perUnit[32];
    char retries[32];
    std::snprintf(perUnit, sizeof perUnit, "%.1f", units > 0 ? port.unitSeconds / units : 0.0);
    std::snprintf(retries, sizeof retries, "%.1f", MissedAcksPer1000Blocks(i));
    std::string line = Localized(
        "{1}: {2} updated, {3} failed, {4} cancelled; {5} s per unit; {6} retries per 1000 blocks",
        {ShownText(port.name), std::to_string(port.units.succeeded),
         std::to_string(port.units.failed), std::to_string(port.units.cancelled), perUnit,
         retries});
    if (IsLineTrouble(i)) line += Localized(" -- many retries: check the cable and the adapter");
    lines.push_back(std::move(line));
  }
  return lines;
}
