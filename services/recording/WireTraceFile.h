#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/serial/WireTrace.h"
#include "platform/os/SerialPlatform.h"
#include "services/result/Result.h"

// A trace file holds this much text before writing it out unless an event flushes first,
// so that some 130 000 writes of a large image do not each cost a system call.
inline constexpr std::size_t TraceFileBufferBytes = 64 * 1024;

// A wire trace sink writing into an open file, which it closes. A failed write is let go:
// the trace must never stop an update.
class TraceFileSink final : public WireTraceSink {
 public:
  explicit TraceFileSink(std::FILE* file);
  ~TraceFileSink() override;
  TraceFileSink(const TraceFileSink&) = delete;
  TraceFileSink& operator=(const TraceFileSink&) = delete;

  void Write(std::string_view text) override;
  void Flush() override;

 private:
  std::FILE* file_;
  std::string buffer_;
};

// `kavflash flash --trace FILE`: every port this process opens is traced into FILE, appended
// to what it holds. What was held back is written when an event on the line, a note or the
// close flushes it, when the buffer is full, by Flush and on destruction; a process killed
// outright (SIGKILL) loses what was held since the last of these.
class WireTraceFile {
 public:
  // Starts tracing every port this process opens into `path`, around the platform in use;
  // refused when the file cannot be written. Call only while no worker runs.
  static Result<std::unique_ptr<WireTraceFile>> Start(const std::string& path);
  // Puts the platform back and writes out what is left. Only while no worker runs.
  ~WireTraceFile();
  WireTraceFile(const WireTraceFile&) = delete;
  WireTraceFile& operator=(const WireTraceFile&) = delete;

  // A unit's run on `port` begins: its header comes before the run's status lines.
  void BeginRun(const std::string& port);
  // A line of the caller's own at the current time, written as given: pass a status line
  // as "status: " + text.
  void Note(const std::string& text);
  // Writes out what is held back; safe from another thread, before std::_Exit.
  void Flush();

 private:
  explicit WireTraceFile(std::FILE* file);

  os::SerialPlatform& traced_;
  TraceFileSink sink_;
  WireTrace trace_;
};

// Refused, as WireTraceFile::Start would be, when `path` cannot be opened for appending.
// Leaves no file behind that was not there.
Result<> CheckTraceFile(const std::string& path);

// A station's trace file for one of its ports: `path` with the port's name put before the
// extension, made safe for a file name: ("bench.trace", "/dev/ttyUSB0") gives
// "bench-ttyUSB0.trace".
std::string TraceFileForPort(const std::string& path, const std::string& port);
