/*
 * Puts a tracing layer in the place of the installed platform for as long as a WireTraceFile
 * lives, and appends the trace's text to a file. The text gathers in TraceFileSink's buffer and
 * reaches the file when that is full, on Flush, or at destruction. CheckTraceFile tries beforehand
 * whether a path can be opened, and TraceFileForPort derives a separate file name for a port.
 */
#include "services/recording/WireTraceFile.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/host/Files.h"
#include "services/text/Catalog.h"

TraceFileSink::TraceFileSink(std::FILE* file) : file_(file) {
  // This buffer is the only one, so that Flush reaches the system at once.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // Room for the piece that crosses the limit: the buffer holds less than the limit before an
  // append, so a piece of up to 1024 bytes does not make it grow.
  buffer_.reserve(TraceFileBufferBytes + 1024);
}

TraceFileSink::~TraceFileSink() {
  // Text still in buffer_ would be lost otherwise, as fclose knows nothing of it.
  Flush();
  std::fclose(file_);
}

void TraceFileSink::Write(std::string_view text) {
  buffer_.append(text);
  if (buffer_.size() >= TraceFileBufferBytes) Flush();
}

void TraceFileSink::Flush() {
  if (buffer_.empty()) return;
  std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
  buffer_.clear();
}

namespace {

std::uint64_t SteadyMicroseconds() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::array<char, 32> text{};
  // Called under the trace's lock only, for a header: gmtime's shared result is not raced.
  const std::size_t length =
      std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  return {text.data(), length};
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// `path` opened for appending.
Result<std::FILE*> OpenForAppending(const std::string& path) {
  // Windows refuses a folder as "permission denied", which would send the reader looking
  // for the wrong fault.
  std::error_code unknown;
  // With an error code the test does not throw; a path that cannot be examined counts as no
  // folder, and the open below gives the reason.
  if (std::filesystem::is_directory(host::PathOfUtf8(path), unknown)) {
    return Refused(
        Message("cannot write the trace file {1}: {2}", {path, Message("is a directory")}));
  }
  std::FILE* file = host::OpenFile(path, "ab");
  if (file != nullptr) return file;
  // errno is read straight after the failed open, before another call can change it.
  std::string reason = std::generic_category().message(errno);
  if (!reason.empty()) {
    // The reason follows a colon, so "Permission denied" becomes "permission denied". The cast
    // matters because tolower is undefined for a negative char.
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return Refused(Message("cannot write the trace file {1}: {2}", {path, reason}));
}

}  // namespace

WireTraceFile::WireTraceFile(std::FILE* file)
    : traced_(os::Platform()), sink_(file), trace_(traced_, sink_, SteadyMicroseconds, UtcNow) {
  // traced_ has kept the former platform by now, which lets the destructor put it back.
  os::InstallPlatform(&trace_);
}

// Runs before the members are destroyed, so the installed platform does not point at a trace_ that
// is gone.
WireTraceFile::~WireTraceFile() { os::InstallPlatform(&traced_); }

Result<std::unique_ptr<WireTraceFile>> WireTraceFile::Start(const std::string& path) {
  const Result<std::FILE*> file = OpenForAppending(path);
  if (!file) return file.WhyNot();
  return std::unique_ptr<WireTraceFile>(new WireTraceFile(*file));
}

void WireTraceFile::BeginRun(const std::string& port) { trace_.BeginRun(port); }

void WireTraceFile::Note(const std::string& text) { trace_.Note(text); }

void WireTraceFile::Flush() { trace_.Flush(); }

// Puts the last part of the port's name before the extension: "logs/wire.txt" with "/dev/ttyUSB0"
// gives "logs/wire-ttyUSB0.txt". A port of nothing but separators counts as "port".
std::string TraceFileForPort(const std::string& path, const std::string& port) {
  std::string_view name = port;
  while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string safe = name.empty() ? "port" : "";
  for (const char c : name) {
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_';
    // isalnum depends on the locale, so bytes from 0x80 up are replaced as well: a two-byte UTF-8
    // letter becomes "__".
    safe += kept && static_cast<unsigned char>(c) < 0x80 ? c : '_';
  }

  const std::size_t separator = path.find_last_of("/\\");
  const std::size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
  // A dot in a folder's name is no extension either: in "run.1/wire" it lies before fileStart, and
  // "COM3" gives "run.1/wire-COM3".
  std::size_t dot = path.rfind('.');
  // A leading dot names a hidden file, no extension.
  if (dot == std::string::npos || dot <= fileStart) dot = path.size();
  return path.substr(0, dot) + "-" + safe + path.substr(dot);
}

Result<> CheckTraceFile(const std::string& path) {
  std::error_code unknown;
  const std::filesystem::path file = host::PathOfUtf8(path);
  // Asked before the open, which creates a missing file. symlink_status looks at the link itself,
  // so a link whose target is missing counts as existing and is not removed below.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(file, unknown));
  const Result<std::FILE*> opened = OpenForAppending(path);
  if (!opened) return opened.WhyNot();
  std::fclose(*opened);
  // Takes away a file that the check itself made; one that was there keeps its content, since
  // append mode does not truncate.
  if (!existed) std::filesystem::remove(file, unknown);
  return {};
}
