#pragma once

#include <chrono>

namespace host {

// Waits until `socket` (a descriptor as libpq's PQsocket gives it) can be read, or written
// when `write`, until `until` at the latest. False when that time came first; true as well
// when the socket failed, which the next read or write then says.
bool AwaitSocket(int socket, bool write, std::chrono::steady_clock::time_point until);

}  // namespace host
