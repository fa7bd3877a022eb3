#include "services/runs/WorkerEvents.h"

#include <algorithm>

#include "core/protocol/Bootloader.h"
#include "core/protocol/ModelName.h"
#include "core/worker/Comm.h"
#include "platform/host/Console.h"

namespace {

// The model the running worker has named; empty until it has.
std::string DeviceModelName() {
  return CommThread && CommThread->FDeviceModel != 0 ? ModelName(CommThread->FDeviceModel) : "";
}

// What the run's retries absorbed.
RunRetries Retries(const TLineHealth& health) {
  RunRetries retries;
  retries.probeTries = health.probeTries;
  retries.blocksResent = health.resends[BootCommandIndex(TBootCommandKind::WriteBuffer)];
  std::copy(health.missedAcks.begin(), health.missedAcks.end(), retries.missedAcks.begin());
  return retries;
}

}  // namespace

StatusEvent StatusEventOf(const std::string& text) {
  return {text, DeviceModelName(), std::string(StatusMeaning(text)),
          CommThread ? host::Cp932ToUtf8(CommThread->FVersionBeforeUpdate) : ""};
}

ResultEvent ResultEventOf(const TRunResult& result) {
  const bool succeeded = result.outcome == UpdateOutcome::Success;
  return {result.outcome,
          result.errorText,
          result.portProblem,
          host::Cp932ToUtf8(result.versionBefore),
          succeeded ? host::Cp932ToUtf8(result.versionAfter) : "",
          result.deviceModel != 0 ? ModelName(result.deviceModel) : "",
          result.lineHealth.blocks,
          Retries(result.lineHealth)};
}
