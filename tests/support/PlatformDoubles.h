#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/serial/WireTrace.h"
#include "platform/os/SerialPlatform.h"
#include "sim/doubles/FakePort.h"

// A platform that hands every call to `inner`: a test overrides only the calls it changes.
class ForwardingPlatform : public os::SerialPlatform {
 public:
  explicit ForwardingPlatform(os::SerialPlatform& inner) : inner_(inner) {}

  os::PortHandle OpenPort(const std::string& path) override { return inner_.OpenPort(path); }
  os::OpenFailure LastOpenFailure() override { return inner_.LastOpenFailure(); }
  bool ClosePort(os::PortHandle port) override { return inner_.ClosePort(port); }
  bool GetLineState(os::PortHandle port, os::LineState& state) override {
    return inner_.GetLineState(port, state);
  }
  bool SetLineState(os::PortHandle port, const os::LineState& state) override {
    return inner_.SetLineState(port, state);
  }
  bool GetTimeouts(os::PortHandle port, os::PortTimeouts& timeouts) override {
    return inner_.GetTimeouts(port, timeouts);
  }
  bool SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) override {
    return inner_.SetTimeouts(port, timeouts);
  }
  bool SetBreak(os::PortHandle port) override { return inner_.SetBreak(port); }
  bool ClearBreak(os::PortHandle port) override { return inner_.ClearBreak(port); }
  bool Purge(os::PortHandle port) override { return inner_.Purge(port); }
  bool Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    return inner_.Read(port, buffer, count, bytesRead);
  }
  bool Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    return inner_.Write(port, buffer, count, bytesWritten);
  }
  bool PortGone(os::PortHandle port) override { return inner_.PortGone(port); }
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  void Sleep(std::uint32_t milliseconds) override { inner_.Sleep(milliseconds); }

 private:
  os::SerialPlatform& inner_;
};

// The fake port with the Nth of its calls that can fail (all but the tick count, the sleep
// and the two questions) failing as a real port's does: an error result with nothing moved
// (Error), or the device gone from that call on, as when its adapter is pulled out (Gone).
// A close that fails has still closed, as the operating system's does. N = 0 fails nothing.
class NthCallFails final : public ForwardingPlatform {
 public:
  enum class Fault { Error, Gone };

  NthCallFails(testsupport::FakePort& port, std::uint32_t n, Fault fault)
      : ForwardingPlatform(port), port_(port), n_(n), fault_(fault) {}

  // The calls counted so far.
  std::uint32_t Counted() const { return counted_; }
  // The virtual time of the Nth call, once it came.
  std::optional<std::uint64_t> FailedAt() const { return failedAt_; }

  os::PortHandle OpenPort(const std::string& path) override {
    openFailed_ = Fails();
    return openFailed_ ? os::InvalidPortHandle : ForwardingPlatform::OpenPort(path);
  }
  // Nothing is known of why a failed open failed.
  os::OpenFailure LastOpenFailure() override {
    return openFailed_ ? os::OpenFailure{} : ForwardingPlatform::LastOpenFailure();
  }
  bool ClosePort(os::PortHandle port) override {
    const bool fails = Fails();
    return ForwardingPlatform::ClosePort(port) && !fails;
  }
  bool GetLineState(os::PortHandle port, os::LineState& state) override {
    return !Fails() && ForwardingPlatform::GetLineState(port, state);
  }
  bool SetLineState(os::PortHandle port, const os::LineState& state) override {
    return !Fails() && ForwardingPlatform::SetLineState(port, state);
  }
  bool GetTimeouts(os::PortHandle port, os::PortTimeouts& timeouts) override {
    return !Fails() && ForwardingPlatform::GetTimeouts(port, timeouts);
  }
  bool SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) override {
    return !Fails() && ForwardingPlatform::SetTimeouts(port, timeouts);
  }
  bool SetBreak(os::PortHandle port) override {
    return !Fails() && ForwardingPlatform::SetBreak(port);
  }
  bool ClearBreak(os::PortHandle port) override {
    return !Fails() && ForwardingPlatform::ClearBreak(port);
  }
  bool Purge(os::PortHandle port) override { return !Fails() && ForwardingPlatform::Purge(port); }
  bool Read(os::PortHandle port, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    bytesRead = 0;
    return !Fails() && ForwardingPlatform::Read(port, buffer, count, bytesRead);
  }
  bool Write(os::PortHandle port, const std::uint8_t* buffer, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    bytesWritten = 0;
    return !Fails() && ForwardingPlatform::Write(port, buffer, count, bytesWritten);
  }

 private:
  // Counts a call: true when it is the Nth and fails with an error. A Gone fault takes the
  // device away instead and lets the fake port fail the call.
  bool Fails() {
    if (++counted_ != n_) return false;
    failedAt_ = port_.Now();
    if (fault_ == Fault::Error) return true;
    port_.faults.goneFrom = port_.Now();
    return false;
  }

  testsupport::FakePort& port_;
  std::uint32_t n_;
  Fault fault_;
  std::uint32_t counted_ = 0;
  std::optional<std::uint64_t> failedAt_;
  bool openFailed_ = false;
};

// A wire trace kept in memory.
class TextTraceSink final : public WireTraceSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void Flush() override {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
