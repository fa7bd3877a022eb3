#pragma once

#include <string>
#include <string_view>

#include "os/SerialPlatform.h"
#include "serial/WireTrace.h"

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

// A wire trace kept in memory.
class TextTraceSink final : public WireTraceSink {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  void Flush() override {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};
