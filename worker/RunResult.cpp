/*
 * Copies the shared state and the worker's fields into one value that outlasts the next run's
 * reset.
 */
#include "worker/RunResult.h"

#include "serial/ComPort.h"
#include "update/CommState.h"
#include "update/MainState.h"
#include "worker/Comm.h"

TRunResult TComm::EndedRun(bool portNotOpened) const {
  TRunResult result;
  result.outcome = LastUpdateOutcome();
  result.errorText = ErrorText;
  result.portNotOpened = portNotOpened;
  // A cancelled or successful run carries no port problem, whatever ComProblem holds.
  if (result.outcome == UpdateOutcome::Failed) result.portProblem = ComProblem;
  result.versionBefore = FVersionBeforeUpdate;
  result.versionAfter = DeviceVersion;
  result.deviceModel = FDeviceModel;
  result.firstAppBaudRate = FFirstAppBaudRate;
  result.lineHealth = FLineHealth;
  return result;
}
