#include <winsock2.h>

#include "platform/host/SocketWait.h"

namespace host {

// select, as libpq waits on Windows: Wine's WSAPoll can report a socket ready that is not, and
// a wait that returns at once would spin instead of waiting.
bool AwaitSocket(int socket, bool write, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
    const long long micros = left.count() > 0 ? left.count() : 0;
    timeval timeout{static_cast<long>(micros / 1000000), static_cast<long>(micros % 1000000)};
    fd_set watched;
    FD_ZERO(&watched);
    FD_SET(static_cast<SOCKET>(socket), &watched);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(socket), &failed);
    const int ready =
        ::select(0, write ? nullptr : &watched, write ? &watched : nullptr, &failed, &timeout);
    if (ready != 0) return true;
    if (micros == 0) return false;
  }
}

}  // namespace host
