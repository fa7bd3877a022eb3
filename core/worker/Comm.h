#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/protocol/BootCommand.h"
#include "core/worker/RunResult.h"
#include "core/worker/Thread.h"

// The update worker: one thread per run. Its body is the update sequence; the device
// protocol operations are its methods and report through SetStatus and SetProgress.
class TComm final : public TThread {
 public:
  // Starts a run of the update sequence at once.
  TComm();
  // Starts a thread that runs `operation` on this worker instead of the update
  // sequence (tests of single protocol operations).
  explicit TComm(std::function<void(TComm&)> operation);
  ~TComm() override;

  std::string FStatusText;
  std::int32_t FProgress = 0;
  std::int32_t FBaudRate = 0;
  std::int32_t FBootBaudRate = 0;
  std::int32_t FAppBaudRate = 0;
  std::int32_t FDeviceModel = 0;
  // The speed at which the application firmware first answered in this run; where
  // the restarted device is listened for first.
  std::int32_t FFirstAppBaudRate = 0;
  // The first version line the application firmware reported in this run: the version the
  // device had before its update. Empty when it was found in its bootloader.
  std::string FVersionBeforeUpdate;
  TLineTrouble FLineTrouble;
  // How the run ended, for the front end; complete before the final synchronized call.
  TRunResult FRunResult;

  void SetStatus(const std::string& text);
  void SetProgress(std::int32_t percent);

  // Run on the main thread through the synchronized call.
  void SyncStatus();
  void SyncProgress();
  void SyncAdvance();

  // Probing and speed detection.
  std::int32_t ProbeDevice();
  std::int32_t FindBootloaderSpeed(std::uint32_t preferredIndex);

  // Bootloader programming.
  bool BootErase();
  bool BootRestart();
  bool BootSetSpeed(std::uint8_t index);
  bool BootWriteBuffer(std::uint32_t offset);
  bool BootWriteFlash(std::uint32_t offset);
  bool ProgramImage();
  // Tells the bootloader to change to speed `index` and looks for it there first: true
  // when it answered at that index.
  bool MoveBootloaderTo(std::uint8_t index);

  // Identification and restart.
  bool QueryRevision(std::int32_t& revision);
  bool IdentifyDevice(std::int32_t& model);
  bool RestartAndReadVersion();

 protected:
  void Execute() override;

 private:
  // Detection to restart; returns to the closing steps on the first failure or cancel.
  void RunDeviceStages();
  // The run's result, from the update state and this worker's fields once the run is over.
  TRunResult EndedRun(bool portNotOpened) const;
  // One bootloader command, up to `tries` times: purge when asked, send the frame, read
  // the acknowledgement. A frame that cannot be sent ends it at once.
  bool BootCommand(TBootCommandKind kind, const std::function<bool()>& sendFrame, int tries,
                   bool purge);
  bool SendApplicationRequest(std::string_view request);
};

// The worker of the latest run. Released (after it has ended) when the next run
// starts or the program ends.
extern std::unique_ptr<TComm> CommThread;

// Starts a run as the wizard's start page does: empties ErrorText, clears UpdateFailed
// and AbortRequested, makes ComPortName "\\.\" + the port box's text, and creates the
// worker of the run as CommThread.
void StartUpdate(const std::string& portBoxText);

// The bootloader's acknowledgement of every command.
inline constexpr std::uint8_t BootAcknowledgement[4] = {'*', 'O', 'K', '\r'};
