#include "cli/FlashCommand.h"

#include <csignal>
#include <iostream>

#include "cli/ConsoleForm.h"
#include "cli/ExitCodes.h"
#include "cli/ImageCommands.h"
#include "cli/UnitTally.h"
#include "platform/Console.h"
#include "update/MainState.h"
#include "worker/Comm.h"
#include "worker/SyncQueue.h"

namespace {

static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Ctrl-C and SIGTERM are the Cancel button of the command line.
extern "C" void RequestAbort(int) { AbortRequested.store(true); }

void CatchCancel(bool on) {
  const auto handler = on ? RequestAbort : SIG_DFL;
  std::signal(SIGINT, handler);
  std::signal(SIGTERM, handler);
}

bool AskForAnotherUnit() {
  std::cerr << "\nもう1枚書く? [Enter: 次のKAV / q: 終了] " << std::flush;
  std::string answer;
  return static_cast<bool>(std::getline(std::cin, answer)) && answer != "q" && answer != "Q";
}

}  // namespace

int RunFlash(const FlashOptions& options) {
  if (!LoadImageOrExplain(options.image)) return ExitImageRefused;

  const OutputMode mode = options.json                   ? OutputMode::Json
                          : platform::StdoutIsTerminal() ? OutputMode::Terminal
                                                         : OutputMode::Plain;
  TSyncQueue mainThread;
  TConsoleForm form(mode, std::cout);
  InstallMainThread(&mainThread);
  Form_Main = &form;

  UnitTally tally;
  do {
    form.Reset();
    CatchCancel(true);
    StartUpdate(options.port);
    const auto ended = [&] { return form.Advanced() && CommThread->Finished(); };
    while (!mainThread.RunUntil(ended, std::chrono::hours(1))) {
    }
    CatchCancel(false);
    tally.Count(form.PrintOutcome());
  } while (options.repeat && AskForAnotherUnit());
  if (options.repeat) form.PrintSummary(tally);

  CommThread.reset();
  Form_Main = nullptr;
  InstallMainThread(nullptr);
  return tally.ExitCode();
}
