#include "sim/doubles/FakePort.h"

#include <algorithm>
#include <span>

namespace testsupport {

FakePort::FakePort() {
  // What a freshly installed port driver reports.
  state_.BaudRate = 9600;
  state_.fBinary = true;
  state_.fDtrControl = os::DtrControlEnable;
  state_.fRtsControl = os::RtsControlEnable;
  state_.XonLim = 2048;
  state_.XoffLim = 512;
  state_.XonChar = 0x11;
  state_.XoffChar = 0x13;
}

void FakePort::Advance(std::uint64_t milliseconds) { MoveTo(Now() + milliseconds); }

os::PortHandle FakePort::OpenPort(const std::string& devicePath) {
  const bool ok =
      !faults.open && Now() >= faults.openFrom && !IsOpen() && (!path_ || *path_ == devicePath);
  Receive();  // bytes sent while the port was closed are lost
  if (ok) handle_ = ++lastHandle_;
  lastOpenFailure_ = ok ? os::OpenFailure{} : faults.openFailure;
  Record(PortCallKind::Open, ok, Now()).path = devicePath;
  return ok ? handle_ : os::InvalidPortHandle;
}

bool FakePort::ClosePort(os::PortHandle port) {
  const bool ok = Holds(port);
  if (ok) {
    handle_ = os::InvalidPortHandle;
    received_.clear();
  }
  Record(PortCallKind::Close, ok, Now());
  return ok;
}

bool FakePort::GetLineState(os::PortHandle port, os::LineState& state) {
  const bool ok = Pass(port, PortCallKind::GetState, faults.getState);
  if (ok) state = state_;
  return ok;
}

bool FakePort::SetLineState(os::PortHandle port, const os::LineState& state) {
  const bool ok = Usable(port) && !faults.setState;
  if (ok) {
    Receive();  // what arrived so far was heard at the old speed
    state_ = state;
  }
  Record(PortCallKind::SetState, ok, Now()).state = state;
  return ok;
}

bool FakePort::GetTimeouts(os::PortHandle port, os::PortTimeouts& timeouts) {
  const bool ok = Pass(port, PortCallKind::GetTimeouts, faults.getTimeouts);
  if (ok) timeouts = timeouts_;
  return ok;
}

bool FakePort::SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) {
  const bool ok = Usable(port) && !faults.setTimeouts;
  if (ok) timeouts_ = timeouts;
  Record(PortCallKind::SetTimeouts, ok, Now()).timeouts = timeouts;
  return ok;
}

bool FakePort::SetBreak(os::PortHandle port) { return Break(port, PortCallKind::SetBreak, true); }

bool FakePort::ClearBreak(os::PortHandle port) {
  return Break(port, PortCallKind::ClearBreak, false);
}

bool FakePort::Purge(os::PortHandle port) {
  const bool ok = Pass(port, PortCallKind::Purge, false);
  if (ok) {
    Receive();
    received_.clear();
  }
  return ok;
}

bool FakePort::Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
                    std::uint32_t& bytesRead) {
  bytesRead = 0;
  const std::uint64_t start = Now();
  const bool ok = Usable(port) && !faults.read;
  if (ok) {
    const std::uint64_t deadline = start +
                                   std::uint64_t{timeouts_.ReadTotalTimeoutMultiplier} * count +
                                   timeouts_.ReadTotalTimeoutConstant;
    Receive();
    while (received_.size() < count) {
      const std::optional<std::uint64_t> next =
          peer_ != nullptr ? peer_->NextSendTime(PeerNow()) : std::nullopt;
      const std::uint64_t nextMs = next ? (*next + MicrosPerMilli - 1) / MicrosPerMilli : 0;
      if (!next || nextMs >= deadline) {
        MoveTo(std::max(deadline, Now()));
        break;
      }
      // Everything due by now was taken, so a byte not yet taken is due later.
      MoveTo(std::max(nextMs, Now() + 1));
      Receive();
    }
    bytesRead = static_cast<std::uint32_t>(std::min<std::size_t>(count, received_.size()));
    std::copy_n(received_.begin(), bytesRead, buffer);
    received_.erase(received_.begin(), received_.begin() + bytesRead);
  }
  PortCall& call = Record(PortCallKind::Read, ok, start);
  call.asked = count;
  call.done = bytesRead;
  call.bytes.assign(buffer, buffer + bytesRead);
  return ok;
}

bool FakePort::Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
                     std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  const std::uint64_t start = Now();
  const bool ok = Usable(port) && !faults.write;
  if (ok) {
    bytesWritten = std::min(count, faults.writeLimit.value_or(count));
    if (peer_ != nullptr && bytesWritten > 0) {
      peer_->Receive(PeerNow(), std::span(buffer, bytesWritten), state_.BaudRate);
    }
    const std::uint64_t timeout = std::uint64_t{timeouts_.WriteTotalTimeoutMultiplier} * count +
                                  timeouts_.WriteTotalTimeoutConstant;
    MoveTo(start + (bytesWritten < count ? timeout : writeDuration_));
  }
  PortCall& call = Record(PortCallKind::Write, ok, start);
  call.asked = count;
  call.done = bytesWritten;
  call.bytes.assign(buffer, buffer + bytesWritten);
  return ok;
}

std::uint32_t FakePort::TickCount() { return static_cast<std::uint32_t>(tickStart_ + Now()); }

void FakePort::Sleep(std::uint32_t milliseconds) {
  const std::uint64_t start = Now();
  MoveTo(start + milliseconds);
  Record(PortCallKind::Sleep, true, start).asked = milliseconds;
}

PortCall& FakePort::Record(PortCallKind kind, bool ok, std::uint64_t start) {
  PortCall& call = calls_.emplace_back();
  call.kind = kind;
  call.at = start;
  call.end = Now();
  call.ok = ok;
  return call;
}

void FakePort::MoveTo(std::uint64_t time) { now_.store(time, std::memory_order_release); }

void FakePort::Receive() {
  if (peer_ == nullptr) return;
  std::vector<SentByte> sent;
  peer_->TakeSent(PeerNow(), sent, state_.BaudRate);
  if (!IsOpen()) return;
  for (const SentByte& byte : sent) received_.push_back(byte.value);
}

bool FakePort::Break(os::PortHandle port, PortCallKind kind, bool on) {
  const bool ok = Pass(port, kind, false);
  if (ok && peer_ != nullptr) peer_->Break(PeerNow(), on);
  return ok;
}

bool FakePort::Pass(os::PortHandle port, PortCallKind kind, bool fault) {
  const bool ok = Usable(port) && !fault;
  Record(kind, ok, Now());
  return ok;
}

}  // namespace testsupport
