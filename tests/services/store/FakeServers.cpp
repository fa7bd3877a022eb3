/*
 * Listens on a loopback port and hands each accepted connection to a thread of its own, which runs
 * the `Serve` the test gave. The ready-made serves answer a login with fixed bytes or relay bytes
 * to a unix socket, and the last two functions build replies for the first of them. The destructor
 * ends it all in a fixed order: flag, listener, accepting thread, connections, their threads, and
 * the closing last.
 */
#include "tests/services/store/FakeServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

std::string BigEndian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Reads a startup message whole: its length, then the rest.
bool ReadStartup(int connection) {
  unsigned char length[4];
  if (::recv(connection, length, 4, MSG_WAITALL) != 4) return false;
  // The length counts its own four bytes: 00 00 00 4E is 78, which leaves 74 to read.
  std::uint32_t left = (std::uint32_t{length[0]} << 24 | std::uint32_t{length[1]} << 16 |
                        std::uint32_t{length[2]} << 8 | length[3]) -
                       4;
  char buffer[512];
  while (left > 0) {
    // Asks for no more than is left of the message, so that bytes after it stay in the socket.
    const ssize_t got = ::recv(connection, buffer, std::min<std::size_t>(left, sizeof buffer), 0);
    if (got <= 0) return false;
    left -= static_cast<std::uint32_t>(got);
  }
  return true;
}

}  // namespace

FakeServer::FakeServer(Serve serve) : serve_(std::move(serve)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 16);
  // The address asked for port 0, so the system chose a free one, which is read back here.
  socklen_t size = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  accepting_ = std::thread([this] {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      const std::lock_guard lock(mutex_);
      connections_.push_back(connection);
      threads_.emplace_back([this, connection] { serve_(connection, ending_); });
    }
  });
}

FakeServer::~FakeServer() {
  ending_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  // With this thread gone, nothing adds to `connections_` or `threads_` any more, so the loops
  // below take no lock.
  accepting_.join();
  for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
  for (std::thread& thread : threads_) thread.join();
  // Closed only after the joins, so that no descriptor number is used anew while a serve still
  // holds it.
  for (const int connection : connections_) ::close(connection);
  ::close(listener_);
}

std::string FakeServer::Url(const std::string& database) const {
  return "postgresql://kav@127.0.0.1:" + std::to_string(port_) + "/" + database +
         "?sslmode=disable&gssencmode=disable";
}

FakeServer::Serve FakeServer::Replying(std::string reply) {
  return [reply = std::move(reply)](int connection, const std::atomic<bool>&) {
    // Returning does not close the connection: with an empty reply the client stays connected and
    // hears nothing.
    if (reply.empty() || !ReadStartup(connection)) return;
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
  };
}

FakeServer::Serve FakeServer::Proxying(std::string socket,
                                       std::shared_ptr<std::atomic<bool>> forwarding) {
  return [socket = std::move(socket), forwarding](int connection, const std::atomic<bool>& ending) {
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      pollfd ends[2] = {{connection, POLLIN, 0}, {server, POLLIN, 0}};
      char buffer[8192];
      for (bool open = true; open && !ending;) {
        // Wakes every 50 ms at the latest to look at `ending` again.
        if (::poll(ends, 2, 50) <= 0) continue;
        for (int from = 0; from < 2 && open; ++from) {
          if ((ends[from].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          const ssize_t got = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
          open = got > 0;
          // Bytes are read even when not forwarded, so they are lost for good and not delivered
          // late.
          if (open && *forwarding) {
            ::send(ends[1 - from].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
          }
        }
      }
    }
    ::close(server);
  };
}

std::string FakeServer::Error(const std::string& state, const std::string& message) {
  std::string fields;
  for (const auto& [code, value] :
       {std::pair<char, std::string>{'S', "FATAL"}, {'V', "FATAL"}, {'C', state}, {'M', message}}) {
    fields += code;
    fields += value;
    fields += '\0';
  }
  fields += '\0';
  // The length counts itself but not the "E": state 3D000 and message "x" make 25 bytes of fields,
  // so 29.
  return "E" + BigEndian(static_cast<std::uint32_t>(fields.size() + 4)) + fields;
}

std::string FakeServer::PasswordRequest() { return "R" + BigEndian(8) + BigEndian(3); }
