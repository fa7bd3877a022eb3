#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "apps/kavstation/Errands.h"
#include "apps/kavstation/ShiftReader.h"
#include "apps/kavstation/StationOptions.h"
#include "apps/kavstation/StationScreen.h"
#include "platform/host/CancelSignals.h"
#include "services/image/CheckedImage.h"
#include "services/job/BenchTrust.h"
#include "services/ports/PortLookup.h"
#include "services/result/Result.h"
#include "services/units/ScanKeys.h"

// The kavflash that sits beside the program `program` (kavstation), with its extension.
std::string KavflashBeside(const std::string& program);

// The keys the window acts on, whichever control has the focus.
enum class StationKey { Enter, Escape };

// kavstation's window: choose an image and ports, start a station on them, watch one tile
// per port, stop every port or one. Every decision is made here; the screen only shows and
// forwards. The station is kavflash's own (Station, StationBoard), one child run of
// kavflash per port, supervised on a thread of its own; what it shows reaches the GUI
// thread through the screen's Post, at most ten times a second. The day's units are read from
// the records when the window starts and after every unit, off the GUI thread. Whatever
// touches a file or the store (checking the image, preparing a start, closing a station's
// records) is done off the GUI thread too, and what does not answer in time is said.
class StationWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // How long the window waits for a file or the store before it says they do not answer:
  // an image that is not read, a start that is not prepared, a record server that does not
  // answer (the station then runs and its units are spooled), the day's units not read.
  static constexpr std::chrono::milliseconds AnswerWithin{3000};

  // What the window works with: the machine's, or a test's.
  struct Host {
    std::string flasher;
    PresentPorts present;
    std::string settingsFile;
    std::function<Clock::time_point()> clock;
  };

  StationWindow(StationScreen& screen, Host host, const StationOptions& options);
  ~StationWindow();
  StationWindow(const StationWindow&) = delete;
  StationWindow& operator=(const StationWindow&) = delete;

  // The window shows: --start starts now.
  void Opened();
  // The operator's actions.
  void ChooseImage(const std::string& path);
  void CheckPort(std::size_t index, bool checked);
  void AddPort(const std::string& name);
  void SetContinuous(bool continuous);
  // 再書き込みを許可: the next start updates a unit already updated, on purpose.
  void SetAgain(bool again);
  void Start();
  void Stop();
  void StopPort(std::size_t index);
  // The tile's 取消: takes back the serial the port holds while its unit's writing has not
  // begun (ScanRouter::TakeBack); the port then asks for a scan again.
  void TakeBackPort(std::size_t index);
  // A character typed, whichever control has the focus, as UTF-8: the scan box keeps it
  // towards a scan (ScanKeys).
  void Typed(const std::string& character);
  // An Enter, before the face gives it to the control with the focus or to Key: whether it
  // ended a scan, which then goes to a port as kavflash's station routes it ("PORT=SERIAL"
  // for the port named, else the first waiting for one: ScanRouter). Only while a station
  // whose units are named by serial runs.
  bool EnterEndsScan();
  // A key press; `repeated` while the key is held down, which acts once.
  void Key(StationKey key, bool repeated);
  // Whether the window may close now: not while a station runs.
  bool CloseQuery();
  // A request of the system to end the program (SIGTERM, Ctrl-C), from any thread: every
  // port stops as 停止 stops it and the window closes once the station has ended, so that
  // every unit is told and recorded and the image copies go; a second request stops every
  // run at once.
  void RequestEnd();

  // From a start until its station's records have closed.
  bool Running() const { return starting_ || run_ != nullptr || finishing_; }
  // What can be used now.
  StationControls Controls() const;
  // Where the keys go after a change, and when the control that had them can no longer take
  // them: 開始 when it can be pressed, else the image's box while the choice can change, else
  // 停止 while a port can be stopped; the window itself only while nothing can be used.
  StationFocus FocusTarget() const;
  // The last station's exit code, as kavflash's: 2 before any.
  int ExitCode() const { return exitCode_; }
  // Why the start that --start asked for was refused, on one line, when --close-when-done
  // closed the window for it; empty otherwise.
  const std::string& Refusal() const { return refusal_; }

 private:
  struct Run;
  struct Snapshot;
  struct Prepared;
  class Face;

  // A start refused, with kavflash's exit code for it.
  void Refuse(const std::string& text, int exitCode);
  // What the preparation of a start made: the station starts, or the start is refused.
  void Begin(Prepared& prepared);
  void CheckServer();
  void ShowImageChecked(const Result<std::string>& about);
  void Show(const Snapshot& snapshot);
  static void TellState(TileView& tile, bool stopping);
  void Finished();
  // The station's records have closed.
  void Ended();
  void AskShift();
  void TakeShift(const ShiftRead& read);
  void ShowRecordsLine();
  void End();
  void ShowControls();
  void PlaceFocus();
  std::vector<std::string> ChosenPorts() const;

  StationScreen& screen_;
  const Host host_;
  const bool closeWhenDone_;
  // Each unit named by the serial scanned from its label.
  const bool askUnit_;
  ScanKeys scanKeys_;
  const bool startAtOnce_;
  const std::string record_;
  std::string image_;
  // No image, or one that the last check refused.
  bool imageRefused_ = true;
  // The bench takes only jobs: asked once, as the window opens.
  const bool jobsOnly_ = ProductionMode();
  std::vector<PortChoice> ports_;
  bool continuous_ = false;
  bool again_ = false;
  std::unique_ptr<Run> run_;
  int exitCode_;
  // A script's --start is being carried out.
  bool startingForScript_ = false;
  // The system asked the program to end: the window closes once the station has ended.
  bool endRequested_ = false;
  // The image the window opened with is being checked: the keys go to 開始 once it is good.
  bool focusWhenChecked_ = false;
  std::string refusal_;
  // Where the window put the keys last.
  StationFocus placed_ = StationFocus::Window;
  // The notice says a stop is on its way.
  bool stopNoticeShown_ = false;
  // A start is being prepared: the attempt's number, so that one given up delivers nothing.
  bool starting_ = false;
  unsigned attempts_ = 0;
  // The image being checked, and the last check that answered.
  unsigned imageChecks_ = 0;
  unsigned imageChecked_ = 0;
  // A station that has ended while its records close, on a thread of their own.
  bool finishing_ = false;
  std::thread ending_;
  // The record server's check at a start; it has answered, or its units are spooled.
  unsigned serverChecks_ = 0;
  bool serverAnswered_ = false;
  bool spooling_ = false;
  // Why the day's units cannot be read now; the last request a read answered.
  std::string shiftProblem_;
  std::uint64_t shiftAnswered_ = 0;
  // The window has said that the choice cannot be kept.
  bool saveRefusalTold_ = false;
  Errands errands_;
  // Goes first, so that it delivers nothing to a window on its way out.
  ShiftReader shift_;
};

// For a program's main: the window has been shown, so --start is carried out now. When a
// script's start was refused at once, `errors` is told why and the program ends with the
// code given.
std::optional<int> OpenedInProgram(StationWindow& window, std::ostream& errors);
// For a program's main, once its message loop has ended: a script's start refused since is
// told on `errors`; the program's exit code, the window's when it was refused, when
// `windowsCode` (closed when done, or ended by the system) or else the loop's.
int EndOfProgram(const StationWindow& window, std::ostream& errors, bool windowsCode,
                 int loopResult);

// For a program's main: while it lives, the system's requests to end the program (SIGTERM,
// Ctrl-C) reach `window` as RequestEnd; Requested tells the program's end that one came.
class SystemEndRequests {
 public:
  explicit SystemEndRequests(StationWindow& window);
  bool Requested() const { return requested_; }

 private:
  std::atomic<bool> requested_ = false;
  const host::CancelSignalWatch watch_;
};
