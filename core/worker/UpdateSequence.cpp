#include "core/protocol/ModelName.h"
#include "core/protocol/SpeedIndex.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"

std::unique_ptr<TComm> CommThread;

namespace {

void Fail(const char* text) {
  ErrorText = text;
  UpdateFailed = true;
}

}  // namespace

void StartUpdate(const std::string& portBoxText) {
  ErrorText.clear();
  UpdateFailed = false;
  AbortRequested = false;
  ComPortName = "\\\\.\\" + portBoxText;
  // The previous run has pressed Next as its last act, so this join is immediate.
  CommThread.reset();
  CommThread = std::make_unique<TComm>();
}

void TComm::Execute() {
  bool portNotOpened = false;
  try {
    SetStatus("COMポートを開いています");
    if (ComOpen(ComPortName)) {
      RunDeviceStages();
      SetStatus("COMポートを閉じています");
      ComClose();
    } else {
      Fail("COMポートが開けません");
      portNotOpened = true;
    }
  } catch (...) {
    // A window update threw: close the port and still let the front end move on.
    ComClose();
    if (!UpdateFailed) Fail("ファームウェアの書き込みに失敗しました");
  }
  FRunResult = EndedRun(portNotOpened);
  try {
    Synchronize([this] { SyncAdvance(); });
  } catch (...) {
    // The front end could not move on; nothing is left that could report it.
  }
}

TRunResult TComm::EndedRun(bool portNotOpened) const {
  TRunResult result;
  result.outcome = LastUpdateOutcome();
  result.errorText = ErrorText;
  result.portNotOpened = portNotOpened;
  if (result.outcome == UpdateOutcome::Failed) result.problem = ComProblem;
  result.versionBefore = FVersionBeforeUpdate;
  result.versionAfter = DeviceVersion;
  result.deviceModel = FDeviceModel;
  result.firstAppBaudRate = FFirstAppBaudRate;
  result.lineTrouble = FLineTrouble;
  return result;
}

void TComm::RunDeviceStages() {
  if (AbortRequested) return;
  SetStatus(ModelName(ImageModel) + "を検出中です...");
  if (!IdentifyDevice(FDeviceModel)) {
    if (AbortRequested) return;
    // No answer, or a version line without a model, is a detection failure too.
    const bool otherModel = FDeviceModel != 0 && FDeviceModel != ImageModel;
    Fail(otherModel ? "ファームウェアとKAVの種類が異なります" : "KAVの検出に失敗しました");
    return;
  }
  if (FDeviceModel != ImageModel) {
    Fail("ファームウェアとKAVの種類が異なります");
    return;
  }
  // A bootloader that a failed high-speed run left at its fast speed is found there, and
  // would not hear a normal image's erase at 19200: it is brought back first.
  const bool leftAtAnotherSpeed = !ImageHighSpeed && FBaudRate != BaseSpeed;
  if (ImageHighSpeed || leftAtAnotherSpeed) {
    if (AbortRequested) return;
    SetStatus("ブートローダに接続しています...");
    if (!MoveBootloaderTo(ImageHighSpeed ? HighSpeedIndex : BaseSpeedIndex)) {
      Fail("ブートローダに接続できません");
      return;
    }
  }
  if (AbortRequested) return;
  SetStatus(ModelName(FDeviceModel) + "にファームウェアを書き込み中です...");
  if (!ProgramImage()) {
    if (!AbortRequested) Fail("ファームウェアの書き込みに失敗しました");
    return;
  }
  if (AbortRequested) return;
  SetStatus("KAVを再起動します...");
  if (!RestartAndReadVersion() && !AbortRequested) Fail("KAVの再起動に失敗しました");
}
