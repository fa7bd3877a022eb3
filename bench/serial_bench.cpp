// Measures the serial link on a pseudo-terminal: the processor time a silent 5-second
// read costs (the transfers must wait in the kernel, not spin) and the round trips per
// second of a 4-byte exchange with an echo on the far end.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/serial/ComPort.h"

namespace {

double ThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Sends back whatever reaches the master end until told to stop.
void Echo(int master, const std::atomic<bool>& stop) {
  char buffer[256];
  while (!stop) {
    pollfd polled{master, POLLIN, 0};
    if (::poll(&polled, 1, 50) <= 0) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t n = ::write(master, buffer + sent, static_cast<std::size_t>(got - sent));
      if (n <= 0) return;
      sent += n;
    }
  }
}

}  // namespace

int main() {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || !::ptsname(master)) {
    std::fprintf(stderr, "serial_bench: no pseudo-terminal\n");
    return 1;
  }
  const std::string port = std::string("\\\\.\\") + ::ptsname(master);
  if (!ComOpen(port)) {
    std::fprintf(stderr, "serial_bench: cannot open %s\n", port.c_str());
    return 1;
  }

  ComTimeout = 5000;
  char reply[4];
  auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = ThreadCpuMs();
  const bool got = ComRead(reply, 4);
  const double cpuMs = ThreadCpuMs() - cpuStart;
  const double wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
          .count();
  std::printf("silent ComRead, ComTimeout 5000: %s after %.0f ms wall, %.3f ms CPU (target < 5)\n",
              got ? "true" : "false", wallMs, cpuMs);

  std::atomic<bool> stop{false};
  std::thread echo(Echo, master, std::cref(stop));
  const char request[4] = {'\x03', 'P', 'N', '\r'};
  long trips = 0;
  bool ok = true;
  wallStart = std::chrono::steady_clock::now();
  const auto until = wallStart + std::chrono::seconds(3);
  while (ok && std::chrono::steady_clock::now() < until) {
    ok = ComWrite(request, 4) && ComRead(reply, 4);
    trips += ok ? 1 : 0;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  stop = true;
  echo.join();
  std::printf("4-byte exchange with an echo: %ld round trips in %.1f s, %.0f per second%s\n", trips,
              seconds, static_cast<double>(trips) / seconds, ok ? "" : " (a transfer failed)");

  ComClose();
  ::close(master);
  return ok ? 0 : 1;
}
