/*
 * Hands platform calls on to inner_ and turns their outcome into lines for the sink. Moved bytes
 * gather in a row of 16; a change of direction, a full row, an event, a note or a header writes
 * the row out, so the trace keeps the order of the calls. Lines are built in the shared line_,
 * since notes may come from another thread. lock_ is not recursive: Event, Note, Bytes, BeginRun
 * and Flush take it themselves, whereas Header, EmitHeldBytes, StartLine and EndLine expect it
 * held. inner_ is never called under it.
 */
#include "core/serial/WireTrace.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/update/MainState.h"

namespace {

// Wide enough for 2.7 hours of microseconds; a longer run only pushes its lines right.
constexpr std::size_t TimeColumnWidth = 10;
constexpr char Hex[] = "0123456789ABCDEF";
constexpr char HostToDevice = '>';
constexpr char DeviceToHost = '<';

// Twenty digits hold the largest 64-bit number, 18446744073709551615, so to_chars cannot run out
// of room and its error code needs no check.
void AppendNumber(std::string& line, std::uint64_t number) {
  std::array<char, 20> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  line.append(digits.data(), end);
}

// Outside text (a port path, the OS's reason, a note) without control characters, so
// that nothing in it can break a line of the trace or drive a terminal showing it.
void AppendText(std::string& line, std::string_view text) {
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xE3 would be negative and pass for a control
    // character; as unsigned it goes through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // A line feed comes out as the four characters \x0A.
      line += "\\x";
      line += Hex[byte >> 4];
      line += Hex[byte & 0x0F];
    } else {
      line += c;
    }
  }
}

std::string_view ControlText(std::uint8_t control) {
  switch (control) {
    case 0:
      return "off";
    case 1:
      return "on";
    case 2:
      return "handshake";
    default:
      return "toggle";
  }
}

std::string LineText(const os::LineState& state) {
  std::string text = "line ";
  AppendNumber(text, state.BaudRate);
  text += " bit/s ";
  AppendNumber(text, state.ByteSize);
  // Parity picks its letter by position, 0 giving N and 2 giving E; the bound keeps larger values
  // from indexing past the literal.
  text += state.Parity < 5 ? "NOEMS"[state.Parity] : '?';
  text += state.StopBits == 0 ? "1" : state.StopBits == 1 ? "1.5" : "2";
  text += ", DTR ";
  text += ControlText(state.fDtrControl);
  text += ", RTS ";
  text += ControlText(state.fRtsControl);
  return text;
}

}  // namespace

// origin_ calls the member clock, not the parameter, which has been moved from by then. This
// relies on microseconds_ being declared before origin_ in the class.
WireTrace::WireTrace(os::SerialPlatform& inner, WireTraceSink& sink,
                     std::function<std::uint64_t()> microseconds,
                     std::function<std::string()> wallClock)
    : inner_(inner),
      sink_(sink),
      microseconds_(std::move(microseconds)),
      wallClock_(std::move(wallClock)),
      origin_(microseconds_()) {
  line_.reserve(256);
}

// The last held bytes still go to the sink here, so the sink has to outlive the trace.
WireTrace::~WireTrace() { Flush(); }

void WireTrace::Flush() {
  const std::lock_guard hold(lock_);
  EmitHeldBytes();
  sink_.Flush();
}

void WireTrace::BeginRun(std::string_view port) {
  // The clock is read before waiting for the lock, so the time is that of the call and not of the
  // moment the lock came free.
  const std::uint64_t at = microseconds_();
  const std::lock_guard hold(lock_);
  Header(at, port);
  runBegun_ = true;
  sink_.Flush();
}

void WireTrace::Note(std::string_view text) {
  const std::uint64_t at = microseconds_();
  const std::lock_guard hold(lock_);
  EmitHeldBytes();
  StartLine(at, false);
  AppendText(line_, text);
  EndLine();
  sink_.Flush();
}

void WireTrace::WatchCancel() {
  const bool requested = AbortRequested.load(std::memory_order_relaxed);
  // Read first: this runs on every call, and a write to the flag only when it changes.
  if (cancelSeen_.load(std::memory_order_relaxed) == requested) return;
  // The exchange lets one caller alone see the change. A request that is cleared again resets
  // cancelSeen_ without a line, so the next request is noted anew.
  if (cancelSeen_.exchange(requested) != requested && requested) Event("cancel requested");
}

// The text goes in unescaped, as callers pass literals and numbers only; outside text has to go
// through AppendText, as in Note.
void WireTrace::Event(std::string_view text) {
  const std::uint64_t at = microseconds_();
  const std::lock_guard hold(lock_);
  EmitHeldBytes();
  StartLine(at, false);
  line_ += text;
  EndLine();
  sink_.Flush();
}

void WireTrace::Bytes(char direction, const std::uint8_t* bytes, std::uint32_t count) {
  const std::uint64_t at = microseconds_();
  const std::lock_guard hold(lock_);
  if (heldDirection_ != direction) EmitHeldBytes();
  // A row carries the time of its first byte. Of 17 bytes in one call, 16 fill a timed row and the
  // last waits for a row with a blank time column.
  if (heldCount_ == 0 && !heldContinues_) heldAt_ = at;
  heldDirection_ = direction;
  for (std::uint32_t i = 0; i < count; ++i) {
    held_[heldCount_++] = bytes[i];
    if (heldCount_ == held_.size()) {
      EmitHeldBytes();
      // Set after EmitHeldBytes, which clears it.
      heldContinues_ = true;
    }
  }
}

void WireTrace::Header(std::uint64_t at, std::string_view port) {
  // Goes before the origin moves, so that held bytes are still timed from the previous header.
  EmitHeldBytes();
  origin_ = at;
  line_.assign("== ");
  AppendText(line_, port);
  line_ += " at ";
  AppendText(line_, wallClock_());
  line_ += " (times in microseconds since then)";
  EndLine();
}

void WireTrace::EmitHeldBytes() {
  // After an exactly full row nothing is held but the continuation mark is still set. Clearing it
  // makes bytes that follow an event or a change of direction start a timed row.
  if (heldCount_ == 0) {
    heldContinues_ = false;
    return;
  }
  StartLine(heldAt_, heldContinues_);
  line_ += heldDirection_;
  // Runs over all 16 places and pads the unused ones with three spaces, so the ASCII column lines
  // up on short rows too.
  for (std::size_t i = 0; i < held_.size(); ++i) {
    line_ += ' ';
    if (i < heldCount_) {
      line_ += Hex[held_[i] >> 4];
      line_ += Hex[held_[i] & 0x0F];
    } else {
      line_ += "  ";
    }
  }
  line_ += "  ";
  for (std::size_t i = 0; i < heldCount_; ++i) {
    const std::uint8_t byte = held_[i];
    line_ += byte >= 0x20 && byte <= 0x7E ? static_cast<char>(byte) : '.';
  }
  EndLine();
  heldCount_ = 0;
  heldContinues_ = false;
}

void WireTrace::StartLine(std::uint64_t at, bool continuation) {
  line_.clear();
  std::array<char, 20> digits{};
  std::size_t width = 0;
  if (!continuation) {
    // A line from another thread may be stamped just before the header that moved the origin.
    const std::uint64_t since = at - std::min(at, origin_);
    width = static_cast<std::size_t>(
        std::to_chars(digits.data(), digits.data() + digits.size(), since).ptr - digits.data());
  }
  // A time of 95 gets eight spaces before it and a continuation ten. The test also keeps the
  // unsigned subtraction from wrapping when the number is wider than the column.
  if (width < TimeColumnWidth) line_.append(TimeColumnWidth - width, ' ');
  line_.append(digits.data(), width);
  line_ += "  ";
}

void WireTrace::EndLine() {
  line_ += '\n';
  sink_.Write(line_);
}

os::PortHandle WireTrace::OpenPort(const std::string& devicePath) {
  WatchCancel();
  const os::PortHandle port = inner_.OpenPort(devicePath);
  // Taken after the open returns. Outside a run the header uses the same time as its origin, so
  // the line below it shows 0.
  const std::uint64_t at = microseconds_();
  std::string reason;
  if (port == os::InvalidPortHandle) reason = inner_.LastOpenFailure().reason;
  // What was known of the previous port no longer counts: the next SetLineState shows the settings
  // in full, and a lost device is noted again.
  settingsKnown_ = false;
  goneNoted_ = false;
  timeouts_ = {};

  const std::lock_guard hold(lock_);
  if (runBegun_) {
    EmitHeldBytes();
    runBegun_ = false;
  } else {
    Header(at, devicePath);
  }
  StartLine(at, false);
  if (port != os::InvalidPortHandle) {
    line_ += "open";
  } else {
    line_ += "open failed";
    if (!reason.empty()) {
      line_ += ": ";
      AppendText(line_, reason);
    }
  }
  EndLine();
  sink_.Flush();
  return port;
}

os::OpenFailure WireTrace::LastOpenFailure() { return inner_.LastOpenFailure(); }

bool WireTrace::ClosePort(os::PortHandle port) {
  WatchCancel();
  const bool ok = inner_.ClosePort(port);
  Event(ok ? "close" : "close failed");
  return ok;
}

bool WireTrace::GetLineState(os::PortHandle port, os::LineState& state) {
  WatchCancel();
  const bool ok = inner_.GetLineState(port, state);
  if (!ok) Event("get line settings failed");
  return ok;
}

bool WireTrace::SetLineState(os::PortHandle port, const os::LineState& state) {
  WatchCancel();
  const bool ok = inner_.SetLineState(port, state);
  if (!ok) {
    Event("set line settings failed");
    return ok;
  }
  // With the old speed put in, the copy equals settings_ exactly when nothing but the speed may
  // differ. Going from 19200 to 115200 then gives "speed 19200 -> 115200", and setting the same
  // state again writes nothing.
  os::LineState sameSpeed = state;
  sameSpeed.BaudRate = settings_.BaudRate;
  if (!settingsKnown_ || sameSpeed != settings_) {
    Event(LineText(state));
  } else if (state.BaudRate != settings_.BaudRate) {
    std::string text = "speed ";
    AppendNumber(text, settings_.BaudRate);
    text += " -> ";
    AppendNumber(text, state.BaudRate);
    Event(text);
  }
  // Reached on success only, so a refused change leaves the last accepted settings as the base for
  // comparison.
  settings_ = state;
  settingsKnown_ = true;
  return ok;
}

bool WireTrace::GetTimeouts(os::PortHandle port, os::PortTimeouts& timeouts) {
  WatchCancel();
  const bool ok = inner_.GetTimeouts(port, timeouts);
  if (!ok) Event("get timeouts failed");
  return ok;
}

bool WireTrace::SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) {
  WatchCancel();
  const bool ok = inner_.SetTimeouts(port, timeouts);
  if (ok) {
    // Kept for Read, which works out from it how long an unanswered read waited.
    timeouts_ = timeouts;
  } else {
    Event("set timeouts failed");
  }
  return ok;
}

bool WireTrace::SetBreak(os::PortHandle port) {
  WatchCancel();
  const bool ok = inner_.SetBreak(port);
  Event(ok ? "break on" : "break on failed");
  return ok;
}

bool WireTrace::ClearBreak(os::PortHandle port) {
  WatchCancel();
  const bool ok = inner_.ClearBreak(port);
  Event(ok ? "break off" : "break off failed");
  return ok;
}

bool WireTrace::Purge(os::PortHandle port) {
  WatchCancel();
  const bool ok = inner_.Purge(port);
  Event(ok ? "purge" : "purge failed");
  return ok;
}

bool WireTrace::Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t& bytesRead) {
  WatchCancel();
  const bool ok = inner_.Read(port, buffer, count, bytesRead);
  // A read that failed may have taken bytes before it: they went over the line all the same.
  if (bytesRead > 0) Bytes(DeviceToHost, buffer, std::min(bytesRead, count));
  if (!ok) {
    Event("read failed");
  } else if (bytesRead == 0 && count > 0) {
    // The limit grows with the bytes asked for: a multiplier of 10, a count of 4 and a constant of
    // 1000 give 1040 ms. The multiplier is widened first so that the product does not wrap at 32
    // bits.
    std::string text = "read: nothing within ";
    AppendNumber(text, std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * count +
                           timeouts_.ReadTotalTimeoutConstant);
    text += " ms";
    Event(text);
  }
  return ok;
}

bool WireTrace::Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                      std::uint32_t& bytesWritten) {
  WatchCancel();
  const bool ok = inner_.Write(port, buffer, count, bytesWritten);
  // The smaller of the two counts keeps the trace inside the caller's buffer even if inner_
  // reports more than was asked.
  if (bytesWritten > 0) Bytes(HostToDevice, buffer, std::min(bytesWritten, count));
  if (!ok) {
    Event("write failed");
  } else if (bytesWritten < count) {
    std::string text = "write: ";
    AppendNumber(text, bytesWritten);
    text += " of ";
    AppendNumber(text, count);
    text += " bytes taken";
    Event(text);
  }
  return ok;
}

bool WireTrace::PortGone(os::PortHandle port) {
  WatchCancel();
  const bool gone = inner_.PortGone(port);
  // PortGone may be asked repeatedly; the flag limits the trace to one line for each opened port.
  if (gone && !goneNoted_) {
    goneNoted_ = true;
    Event("device gone");
  }
  return gone;
}

std::uint32_t WireTrace::TickCount() {
  WatchCancel();
  return inner_.TickCount();
}

void WireTrace::Sleep(std::uint32_t milliseconds) {
  WatchCancel();
  // Written before sleeping, so its time is the start of the wait and the line is already flushed
  // while the wait lasts.
  if (milliseconds >= TraceShownWaitMs) {
    std::string text = "wait ";
    AppendNumber(text, milliseconds);
    text += " ms";
    Event(text);
  }
  inner_.Sleep(milliseconds);
}
