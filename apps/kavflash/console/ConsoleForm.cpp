#include "apps/kavflash/console/ConsoleForm.h"

#include "services/runs/WorkerEvents.h"

TConsoleForm::TConsoleForm(std::function<void(const RunEvent&)> tell) : tell_(std::move(tell)) {}

void TConsoleForm::Start(const std::string& device, const std::string& unitSerial) {
  advanced_ = false;
  result_ = {};
  tell_(StartEvent{device, unitSerial});
}

void TConsoleForm::RunEnded(const TRunResult& result) {
  result_ = result;
  if (judge_) judge_(result_);
}

void TConsoleForm::SetProgressCaption(const std::string& text) { tell_(StatusEventOf(text)); }

void TConsoleForm::SetProgressPosition(std::int32_t percent) { tell_(ProgressEvent{percent}); }

void TConsoleForm::TellResult() { tell_(ResultEventOf(result_)); }
