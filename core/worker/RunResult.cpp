#include "core/worker/RunResult.h"

#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"

TRunResult TComm::EndedRun(bool portNotOpened) const {
  TRunResult result;
  result.outcome = LastUpdateOutcome();
  result.errorText = ErrorText;
  result.portNotOpened = portNotOpened;
  if (result.outcome == UpdateOutcome::Failed) result.portProblem = ComProblem;
  result.versionBefore = FVersionBeforeUpdate;
  result.versionAfter = DeviceVersion;
  result.deviceModel = FDeviceModel;
  result.firstAppBaudRate = FFirstAppBaudRate;
  result.lineTrouble = FLineTrouble;
  return result;
}
