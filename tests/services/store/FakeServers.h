#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A server on 127.0.0.1, on a port of its own, for what a real server does only now and
// then: answer a login with a reply of the test's (or never answer at all), or stand
// between the store and a real server and stop passing bytes on. Every connection stays
// open until the server goes.
class FakeServer {
 public:
  // What a connection gets: `serve` is handed it, and its thread, until it returns, while
  // `ending` stays false.
  using Serve = std::function<void(int connection, const std::atomic<bool>& ending)>;

  explicit FakeServer(Serve serve);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  // postgresql://kav@127.0.0.1:port/`database`, without TLS, which it never offers.
  std::string Url(const std::string& database) const;

  // Answers each login's first message with `reply`; with none, never answers.
  static Serve Replying(std::string reply);
  // Passes each connection on to the server at the unix socket `socket` while `forwarding`,
  // and swallows every byte both ways when not.
  static Serve Proxying(std::string socket, std::shared_ptr<std::atomic<bool>> forwarding);

  // Replies of PostgreSQL's: an ErrorResponse of `state`, the severity FATAL; an
  // AuthenticationCleartextPassword request.
  static std::string Error(const std::string& state, const std::string& message);
  static std::string PasswordRequest();

 private:
  Serve serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> ending_{false};
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread accepting_;
};
