#include "cli/FlashCommand.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "cli/ConsoleForm.h"
#include "cli/ExitCodes.h"
#include "cli/ImageCommands.h"
#include "cli/OutputQueue.h"
#include "cli/PortsCommand.h"
#include "cli/UnitTally.h"
#include "platform/CancelSignals.h"
#include "platform/Console.h"
#include "platform/SerialPlatform.h"
#include "platform/SerialPorts.h"
#include "update/MainState.h"
#include "worker/Comm.h"
#include "worker/SyncQueue.h"

namespace {

bool AskForAnotherUnit() {
  std::cerr << "\nもう1枚書く? [Enter: 次のKAV / q: 終了] " << std::flush;
  std::string answer;
  return static_cast<bool>(std::getline(std::cin, answer)) && answer != "q" && answer != "Q";
}

// A session of units, and what a request to stop does to it: during a run the first one
// is the Cancel button and a second one ends the program at once after closing the port;
// between runs (at the question for another unit) it ends the session as "q" would.
class Session {
 public:
  Session(TConsoleForm& form, TOutputQueue& out, bool repeat)
      : form_(form), out_(out), repeat_(repeat) {}

  void BeginRun() {
    const std::lock_guard lock(mutex_);
    running_ = true;
    requests_ = 0;
  }

  void EndRun(UpdateOutcome outcome) {
    const std::lock_guard lock(mutex_);
    running_ = false;
    tally_.Count(outcome);
  }

  // Prints the closing count of a session of several units; returns the exit code.
  int Close() {
    const std::lock_guard lock(mutex_);
    if (repeat_) form_.PrintSummary(tally_);
    return tally_.ExitCode();
  }

  // Called on the signal watch's thread.
  void OnStopRequest() {
    std::unique_lock lock(mutex_);
    if (!running_) {
      lock.unlock();
      const int code = Close();
      out_.Flush();
      std::_Exit(code);
    }
    if (++requests_ == 1) {
      AbortRequested = true;
      std::cerr << "\nCancelling: the unit is left unprogrammed and the port closed. "
                   "Press Ctrl-C again to stop at once.\n"
                << std::flush;
      return;
    }
    platform::CloseAllPortsNow();
    tally_.Count(UpdateOutcome::Cancelled);
    std::cerr << "\nStopped at once; the port is closed.\n" << std::flush;
    std::_Exit(tally_.ExitCode());
  }

 private:
  TConsoleForm& form_;
  TOutputQueue& out_;
  const bool repeat_;
  std::mutex mutex_;
  bool running_ = false;
  int requests_ = 0;
  UnitTally tally_;
};

// The port to use when none was given, or nothing after saying why there is none.
std::optional<std::string> ChoosePort() {
  const std::vector<platform::SerialPortInfo> ports = platform::ListSerialPorts();
  if (const std::optional<std::string> only = OnlyUsbPort(ports)) {
    std::cerr << "kavflash: using " << *only << ", the only USB serial port\n";
    return only;
  }
  std::cerr << "kavflash: no --port, and not exactly one USB serial port to use; "
               "the serial ports of this machine:\n";
  PrintPorts(ports, false, std::cerr, std::cerr);
  return std::nullopt;
}

}  // namespace

int RunFlash(FlashOptions options) {
  if (options.port.empty()) {
    const std::optional<std::string> chosen = ChoosePort();
    if (!chosen) return ExitUsage;
    options.port = *chosen;
  }
  if (!LoadImageOrExplain(options.image)) return ExitImageRefused;

  const OutputMode mode = options.json                   ? OutputMode::Json
                          : platform::StdoutIsTerminal() ? OutputMode::Terminal
                                                         : OutputMode::Plain;
  TOutputQueue out(StdoutSink());
  TSyncQueue mainThread;
  TConsoleForm form(mode, out, options.repeat);
  Session session(form, out, options.repeat);
  const platform::CancelSignalWatch watch([&session] { session.OnStopRequest(); });
  InstallMainThread(&mainThread);
  Form_Main = &form;

  bool another = true;
  while (another) {
    form.Reset();
    session.BeginRun();
    StartUpdate(options.port);
    const auto ended = [&] { return form.Advanced() && CommThread->Finished(); };
    while (!mainThread.RunUntil(ended, std::chrono::hours(1))) {
    }
    session.EndRun(form.PrintOutcome());
    // The outcome is shown before the question.
    out.Flush();
    another = options.repeat && AskForAnotherUnit();
  }
  const int exitCode = session.Close();
  out.Flush();

  CommThread.reset();
  Form_Main = nullptr;
  InstallMainThread(nullptr);
  return exitCode;
}
