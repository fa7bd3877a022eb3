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
LineTrouble LineTroubleOf(const TLineTrouble& line) {
  LineTrouble trouble;
  trouble.probeTries = line.probeTries;
  trouble.blocksResent = line.resends[BootCommandIndex(TBootCommandKind::WriteBuffer)];
  std::copy(line.missedAcks.begin(), line.missedAcks.end(), trouble.missedAcks.begin());
  return trouble;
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
          result.problem,
          host::Cp932ToUtf8(result.versionBefore),
          succeeded ? host::Cp932ToUtf8(result.versionAfter) : "",
          result.deviceModel != 0 ? ModelName(result.deviceModel) : "",
          result.lineTrouble.blocks,
          LineTroubleOf(result.lineTrouble)};
}
