#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "apps/kavstation/ShiftReader.h"
#include "apps/kavstation/StationOptions.h"
#include "apps/kavstation/StationScreen.h"
#include "platform/host/CancelSignals.h"
#include "services/ports/PortLookup.h"

// The kavflash that sits beside the program `program` (kavstation), with its extension.
std::string KavflashBeside(const std::string& program);

// The keys the window acts on, whichever control has the focus.
enum class StationKey { Enter, Escape };

// kavstation's window: choose an image and ports, start a station on them, watch one tile
// per port, stop every port or one. Every decision is made here; the screen only shows and
// forwards. The station is kavflash's own (Station, StationBoard), one child run of
// kavflash per port, supervised on a thread of its own; what it shows reaches the GUI
// thread through the screen's Post, at most ten times a second. The day's units are read from
// the records when the window starts and after every unit, off the GUI thread.
class StationWindow {
 public:
  using Clock = std::chrono::steady_clock;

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
  void Start();
  void Stop();
  void StopPort(std::size_t index);
  // A key press; `repeated` while the key is held down, which acts once.
  void Key(StationKey key, bool repeated);
  // Whether the window may close now: not while a station runs.
  bool CloseQuery();
  // A request of the system to end the program (SIGTERM, Ctrl-C), from any thread: every
  // port stops as 停止 stops it and the window closes once the station has ended, so that
  // every unit is told and recorded and the image copies go; a second request stops every
  // run at once.
  void RequestEnd();

  bool Running() const { return run_ != nullptr; }
  // What can be used now.
  StationControls Controls() const;
  // The last station's exit code, as kavflash's: 2 before any.
  int ExitCode() const { return exitCode_; }
  // Why the start that --start asked for was refused, on one line, when --close-when-done
  // closed the window for it; empty otherwise.
  const std::string& Refusal() const { return refusal_; }

 private:
  struct Run;
  struct Snapshot;
  class Face;

  // A start refused, with kavflash's exit code for it.
  void Refuse(const std::string& text, int exitCode);
  void Show(const Snapshot& snapshot);
  void Finished();
  void End();
  void ShowControls();
  void PlaceFocus();
  std::vector<std::string> ChosenPorts() const;

  StationScreen& screen_;
  const Host host_;
  const bool closeWhenDone_;
  const bool startAtOnce_;
  const std::string record_;
  std::string image_;
  bool imageAccepted_ = false;
  std::vector<PortChoice> ports_;
  bool continuous_ = false;
  std::unique_ptr<Run> run_;
  int exitCode_;
  // A script's --start is being carried out.
  bool startingForScript_ = false;
  // The system asked the program to end: the window closes once the station has ended.
  bool endRequested_ = false;
  std::string refusal_;
  // The window has said that the choice cannot be kept.
  bool saveRefusalTold_ = false;
  // Goes first, so that it delivers nothing to a window on its way out.
  ShiftReader shift_;
};

// For a program's main: the window has been shown, so --start is carried out now. When a
// script's start was refused, `errors` is told why and the program ends with the code given.
std::optional<int> OpenedInProgram(StationWindow& window, std::ostream& errors);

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
