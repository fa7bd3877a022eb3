#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "services/result/Result.h"

// A pseudo-terminal whose slave end a host program opens as its serial port. The master
// stays with us; we hold a slave descriptor of our own as well, so that the host may close
// and reopen the slave without the master ever seeing a hang-up.
namespace sim {

class Pty {
 public:
  Pty() = default;
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Opens the pair, sets the slave raw at 19200 bit/s; refused, naming the call that failed.
  Result<> Open();
  const std::string& SlavePath() const { return slavePath_; }

  // The speed the host has set on the slave, in bit/s; 0 for one outside the speed table.
  std::uint32_t HostBaud() const;
  // Waits up to `timeoutUs` microseconds for bytes from the host. The count read (0 when
  // none came or a signal arrived), -1 when the master failed.
  int Read(std::uint8_t* buffer, std::size_t size, std::uint64_t timeoutUs);
  // Puts bytes towards the host. Bytes that do not fit (nobody reading) are lost, as on a
  // wire.
  void Write(const std::uint8_t* bytes, std::size_t count);

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace sim
