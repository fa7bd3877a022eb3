#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/os/SerialPlatform.h"

// Where a wire trace goes: whole lines of text, each ending in a line feed. Called under
// the trace's lock, so one thread at a time.
class WireTraceSink {
 public:
  virtual ~WireTraceSink() = default;
  virtual void Write(std::string_view text) = 0;
  // Everything written so far should now survive the program being stopped.
  virtual void Flush() = 0;
};

// The most bytes shown on one trace line.
inline constexpr std::size_t TraceBytesPerLine = 16;
// Sleeps at least this long are shown, so that a reader sees the break and the long waits.
inline constexpr std::uint32_t TraceShownWaitMs = 100;

// A serial platform that hands every call to `inner` and writes what happened on the line
// into `sink`, as a technician reads it:
//
//   == COM1 at 2024-05-01 10:00:00 UTC (times in microseconds since then)
//            0  status: COMポートを開いています
//           40  open
//           95  line 19200 bit/s 8N1, DTR on, RTS off
//      1000000  > 03 57 42 00 01 02 03 04 05 06 07 08 09 0A 0B 0C  .WB.............
//               > 0D 0E                                            ..
//      2000000  read: nothing within 1000 ms
//
// A header line begins each unit's run (BeginRun) and each port opened outside a run, with
// the wall-clock time from `wallClock`; every later line starts with the time since then.
// Transfers in one direction that follow each other are shown together ('>' host to device, '<'
// device to host), in hex with their ASCII beside, where every byte outside 0x20..0x7E shows as
// '.'. Line events (settings, speed, break, purge, a read that timed out, a short or failed
// transfer, the device gone, the cancel request, close) and notes are flushed at once; bytes are
// flushed by the next event. The bytes that a failed transfer moved before it failed come before
// its line.
//
// Platform calls come from one thread at a time; BeginRun and Note may come from any thread.
class WireTrace final : public os::SerialPlatform {
 public:
  // `microseconds` is a steady clock; `wallClock` names the time of day of a header.
  WireTrace(os::SerialPlatform& inner, WireTraceSink& sink,
            std::function<std::uint64_t()> microseconds, std::function<std::string()> wallClock);
  // Flushes.
  ~WireTrace() override;

  // A unit's run on `port` begins: its header starts the times of the lines that follow,
  // the run's status notes among them, and the run's open writes no header of its own.
  void BeginRun(std::string_view port);
  // A line of the caller's own ("status: ..."), at the current time.
  void Note(std::string_view text);
  // Writes out and flushes what is held back: for a program about to end at once.
  void Flush();

  os::PortHandle OpenPort(const std::string& devicePath) override;
  os::OpenFailure LastOpenFailure() override;
  bool ClosePort(os::PortHandle port) override;
  bool GetLineState(os::PortHandle port, os::LineState& state) override;
  bool SetLineState(os::PortHandle port, const os::LineState& state) override;
  bool GetTimeouts(os::PortHandle port, os::PortTimeouts& timeouts) override;
  bool SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) override;
  bool SetBreak(os::PortHandle port) override;
  bool ClearBreak(os::PortHandle port) override;
  bool Purge(os::PortHandle port) override;
  bool Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override;
  bool Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override;
  bool PortGone(os::PortHandle port) override;
  std::uint32_t TickCount() override;
  void Sleep(std::uint32_t milliseconds) override;

 private:
  // Notes the cancel request the first time a call sees it.
  void WatchCancel();
  // An event line at the current time, flushed with what came before.
  void Event(std::string_view text);
  void Bytes(char direction, const std::uint8_t* bytes, std::uint32_t count);
  // Writes the header naming `port`, with `at` as the time origin from now on. Under lock_.
  void Header(std::uint64_t at, std::string_view port);
  // Writes the bytes held back for the current line. Under lock_.
  void EmitHeldBytes();
  // Starts a line with the time column (blank for a continuation). Under lock_.
  void StartLine(std::uint64_t at, bool continuation);
  void EndLine();
  void Append(std::string_view text);

  os::SerialPlatform& inner_;
  WireTraceSink& sink_;
  std::function<std::uint64_t()> microseconds_;
  std::function<std::string()> wallClock_;

  std::mutex lock_;
  std::uint64_t origin_ = 0;
  // A run has begun and its port is not opened yet.
  bool runBegun_ = false;
  // The line being formatted; long enough for any line but a note or a path.
  std::string line_;
  // Bytes of one direction not yet written, with the time the first of them moved.
  std::array<std::uint8_t, TraceBytesPerLine> held_{};
  std::size_t heldCount_ = 0;
  char heldDirection_ = 0;
  std::uint64_t heldAt_ = 0;
  bool heldContinues_ = false;

  // The port's settings as last set, to show what changes.
  bool settingsKnown_ = false;
  os::LineState settings_;
  os::PortTimeouts timeouts_;
  bool goneNoted_ = false;
  std::atomic<bool> cancelSeen_{false};
};
