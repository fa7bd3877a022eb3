#include <winsock2.h>

#include "platform/host/SocketWait.h"

namespace host {

bool AwaitSocket(int socket, bool write, std::chrono::steady_clock::time_point until) {
  WSAPOLLFD watched{};
  watched.fd = static_cast<SOCKET>(socket);
  watched.events = write ? POLLWRNORM : POLLRDNORM;
  for (;;) {
    // Rounded up, so that the time has passed when the poll says it has.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    const int ready = ::WSAPoll(&watched, 1, left.count() > 0 ? static_cast<INT>(left.count()) : 0);
    if (ready != 0) return true;
    if (left.count() <= 0) return false;
  }
}

}  // namespace host
