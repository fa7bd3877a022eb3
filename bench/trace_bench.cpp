// Measures what the wire trace costs the worker: the write-buffer exchanges of a 1 MiB image
// (4096 blocks, each a purge, 260 bytes written in pieces of 8 and a 4-byte
// acknowledgement read) on a line that takes no time, without and with the trace, which
// goes to a temporary file in 64 KiB writes and at every event, as kavflash's does.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/serial/ComPort.h"
#include "core/serial/WireTrace.h"
#include "platform/os/SerialPlatform.h"

namespace {

// A port that takes every byte at once and acknowledges every read.
class InstantLine final : public os::SerialPlatform {
 public:
  // There is a single line, so one fixed handle will do and the other methods ignore theirs.
  os::PortHandle OpenPort(const std::string&) override { return 1; }
  bool ClosePort(os::PortHandle) override { return true; }
  // Hands back what was last set, so a caller that reads, changes and sets the state finds its own
  // values.
  bool GetLineState(os::PortHandle, os::LineState& state) override {
    state = state_;
    return true;
  }
  bool SetLineState(os::PortHandle, const os::LineState& state) override {
    state_ = state;
    return true;
  }
  bool GetTimeouts(os::PortHandle, os::PortTimeouts& timeouts) override {
    timeouts = timeouts_;
    return true;
  }
  bool SetTimeouts(os::PortHandle, const os::PortTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }
  bool SetBreak(os::PortHandle) override { return true; }
  bool ClearBreak(os::PortHandle) override { return true; }
  bool Purge(os::PortHandle) override { return true; }
  bool Read(os::PortHandle, std::uint8_t* buffer, std::uint32_t count,
            std::uint32_t& bytesRead) override {
    // The pattern starts afresh at each call, so a 4-byte read gets exactly one "*OK\r".
    for (std::uint32_t i = 0; i < count; ++i) buffer[i] = static_cast<std::uint8_t>("*OK\r"[i % 4]);
    bytesRead = count;
    return true;
  }
  bool Write(os::PortHandle, const std::uint8_t*, std::uint32_t count,
             std::uint32_t& bytesWritten) override {
    bytesWritten = count;
    return true;
  }
  bool PortGone(os::PortHandle) override { return false; }
  // Real milliseconds cut to 32 bits, which wrap after about 49.7 days.
  std::uint32_t TickCount() override {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }
  // Returns at once, so a pause asked for through the platform adds nothing to the time.
  void Sleep(std::uint32_t) override {}

 private:
  os::LineState state_;
  os::PortTimeouts timeouts_;
};

class TempFileSink final : public WireTraceSink {
 public:
  TempFileSink() : file_(std::tmpfile()) {
    // Without stdio's buffer each fwrite goes straight to the file, and buffer_ is the only place
    // where text gathers. This must come before any other use of the stream.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    // Write appends before it looks at the size, so the buffer can pass 65536 by one piece; the
    // double room avoids growing it in mid-measurement.
    buffer_.reserve(2 * 65536);
  }
  ~TempFileSink() override { std::fclose(file_); }
  void Write(std::string_view text) override {
    buffer_.append(text);
    // Counts text as it arrives, whether or not it has reached the file.
    written_ += text.size();
    if (buffer_.size() >= 65536) Flush();
  }
  void Flush() override {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    buffer_.clear();
  }
  std::size_t Written() const { return written_; }

 private:
  std::FILE* file_;
  std::string buffer_;
  std::size_t written_ = 0;
};

std::uint64_t SteadyMicroseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

// The write-buffer exchanges of 4096 blocks; seconds of processor-bound wall time.
double Blocks() {
  std::uint8_t block[256];
  std::memset(block, 0x5A, sizeof block);
  const std::uint8_t command[3] = {0x03, 'W', 'B'};
  // A constant will do, since InstantLine looks at no byte it is given.
  const std::uint8_t checksum = 0;
  std::uint8_t reply[4];
  ComTimeout = 5000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 4096; ++i) {
    // Goes to whichever platform is installed, so the same loop measures the bare line and the
    // traced one.
    os::Platform().Purge(ComHandle);
    if (!ComWrite(command, 3) || !ComWrite(block, 256) || !ComWrite(&checksum, 1) ||
        !ComRead(reply, 4)) {
      std::fprintf(stderr, "trace_bench: the exchange failed\n");
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  InstantLine line;
  // Before ComOpen, so that the port is opened on this line.
  os::InstallPlatform(&line);
  ComOpen("bench");
  const double plain = Blocks();
  ComClose();

  TempFileSink sink;
  {
    // Wraps the line and writes to the sink, so both are declared earlier and outlive it.
    WireTrace trace(line, sink, SteadyMicroseconds, [] { return std::string("now"); });
    os::InstallPlatform(&trace);
    ComOpen("bench");
    const double traced = Blocks();
    ComClose();
    // Puts the bare line back before the trace is destroyed at the end of this block; otherwise
    // the installed pointer would dangle.
    os::InstallPlatform(&line);
    // The difference is spread over the blocks: 20.48 ms more in all is 5 us per block.
    std::printf(
        "1 MiB of write-buffer exchanges: %.1f ms without the trace, %.1f ms with it "
        "(%.2f us more per block; %zu bytes of trace)\n",
        plain * 1e3, traced * 1e3, (traced - plain) * 1e6 / 4096, sink.Written());
  }
  // Lets go of `line` before it leaves scope.
  os::InstallPlatform(nullptr);
  return 0;
}
