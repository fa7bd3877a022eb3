#include <poll.h>

#include <cerrno>

#include "platform/host/SocketWait.h"

namespace host {

bool AwaitSocket(int socket, bool write, std::chrono::steady_clock::time_point until) {
  for (;;) {
    // Rounded up, so that the time has passed when poll says it has.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd watched{socket, static_cast<short>(write ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&watched, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0 && left.count() <= 0) return false;
    if (ready < 0 && errno != EINTR) return true;
  }
}

}  // namespace host
