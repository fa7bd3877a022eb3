// kavstation's window against a record server that takes the connection and never answers:
// a start goes on at once with the units spooled, as kavflash --spool keeps them, the window
// says so in one line, and once the server answers the next start delivers them.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/kavstation/StationWindow.h"
#include "platform/host/FileLock.h"
#include "services/recording/Recording.h"
#include "services/store/RecordStore.h"
#include "services/store/SpoolFolder.h"
#include "tests/apps/kavstation/ScreenDouble.h"
#include "tests/services/store/PgServer.h"
#include "tests/support/IsOk.h"
#include "tests/support/StationBench.h"

namespace {

using namespace std::chrono_literals;

// A listener on 127.0.0.1 that takes every connection and answers none, until it is told to
// pass them on to a PostgreSQL server's socket: then it drops the ones it held and passes
// every new one through.
class SilentServer {
 public:
  SilentServer() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no listener on 127.0.0.1";
    }
    port_ = ntohs(address.sin_port);
    if (::pipe(wake_) != 0) ADD_FAILURE() << "no pipe";
    accepting_ = std::thread([this] { Accept(); });
  }
  ~SilentServer() {
    stopping_ = true;
    (void)!::write(wake_[1], "x", 1);
    accepting_.join();
    {
      const std::lock_guard lock(mutex_);
      for (const int held : held_) ::close(held);
      for (const int passed : passed_) ::shutdown(passed, SHUT_RDWR);
    }
    for (std::thread& pump : pumps_) pump.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  int Port() const { return port_; }
  int Taken() const { return taken_; }

  void PassTo(const std::string& socket) {
    const std::lock_guard lock(mutex_);
    socket_ = socket;
    for (const int held : held_) ::close(held);
    held_.clear();
  }

 private:
  void Accept() {
    for (;;) {
      pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(waits, 2, -1);
      if (stopping_) return;
      const int taken = ::accept(listener_, nullptr, nullptr);
      if (taken < 0) continue;
      ++taken_;
      const std::lock_guard lock(mutex_);
      if (socket_.empty()) {
        held_.push_back(taken);
        continue;
      }
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      socket_.copy(address.sun_path, sizeof address.sun_path - 1);
      if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(server);
        ::close(taken);
        continue;
      }
      passed_.push_back(taken);
      passed_.push_back(server);
      pumps_.emplace_back([taken, server] { Pump(taken, server); });
    }
  }

  // Bytes both ways until either side ends.
  static void Pump(int one, int other) {
    char bytes[4096];
    for (;;) {
      pollfd waits[] = {{one, POLLIN, 0}, {other, POLLIN, 0}};
      if (::poll(waits, 2, -1) <= 0) break;
      const int from = (waits[0].revents != 0) ? one : other;
      const ssize_t got = ::read(from, bytes, sizeof bytes);
      if (got <= 0 || ::write(from == one ? other : one, bytes, got) != got) break;
    }
    ::shutdown(one, SHUT_RDWR);
    ::shutdown(other, SHUT_RDWR);
  }

  const int listener_;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_ = false;
  std::atomic<int> taken_ = 0;
  std::mutex mutex_;
  std::string socket_;
  std::vector<int> held_;
  std::vector<int> passed_;
  std::vector<std::thread> pumps_;
  std::thread accepting_;
};

// The user's data folder, with the spools, in the test's own.
class DataFolderHere {
 public:
  explicit DataFolderHere(const std::filesystem::path& folder) {
    ::setenv("XDG_DATA_HOME", folder.string().c_str(), 1);
  }
  ~DataFolderHere() { ::unsetenv("XDG_DATA_HOME"); }
};

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// Until the writers of the spools in `folder` have all gone, for 30 s at most.
bool WritersGone(const std::filesystem::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (;;) {
    bool held = false;
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(folder, none)) {
      if (entry.path().extension() == ".lock" &&
          host::ProbeLock(entry.path()) == host::LockState::Held) {
        held = true;
      }
    }
    if (!held) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

constexpr char Spooling[] =
    "記録サーバーに接続できません。記録はこのPCに保存し、接続できたときに届けます。";

TEST(StationRecordServer, AServerThatNeverAnswersHasTheUnitsSpooledAndTheNextStartDelivers) {
  std::string server, problem;
  ASSERT_TRUE(PgServer::Instance().NewDatabase("", server, problem)) << problem;
  // postgresql://kav@<socket folder>:<port>/<database>
  const std::string hostPart = server.substr(server.find('@') + 1);
  const std::string folder = PercentDecoded(hostPart.substr(0, hostPart.find(':')));
  const std::string database = server.substr(server.rfind('/') + 1);
  const std::string socket =
      folder + "/.s.PGSQL." +
      hostPart.substr(hostPart.find(':') + 1, hostPart.find('/') - hostPart.find(':') - 1);

  StationBench bench;
  const DataFolderHere data(bench.dir.Path());
  SilentServer silent;
  StationOptions options = bench.Options({"good-a"});
  options.record = "postgresql://kav@127.0.0.1:" + std::to_string(silent.Port()) + "/" + database;
  ScreenDouble screen;
  StationWindow window(screen, bench.Host(), options);

  window.Start();
  // The GUI thread goes on while the store's connection waits: the station runs.
  ASSERT_TRUE(screen.Pump([&] { return !screen.tiles.empty() && silent.Taken() > 0; }))
      << testing::PrintToString(screen.errors);
  EXPECT_TRUE(window.Running());
  EXPECT_TRUE(screen.errors.empty()) << testing::PrintToString(screen.errors);
  screen.Advance(StationWindow::AnswerWithin - 1ms);
  EXPECT_NE(screen.recordsLine, Spooling);
  screen.Advance(1ms);
  EXPECT_EQ(screen.recordsLine, Spooling);
  ASSERT_TRUE(screen.Pump([&] { return !window.Running(); }));
  EXPECT_EQ(screen.tiles.at(0).tone, TileTone::Succeeded);

  const Result<std::unique_ptr<RecordStore>> store =
      OpenRecordStore(options.record, StoreUse::WriteUnreachable);
  ASSERT_TRUE(IsOk(store));
  const std::filesystem::path spools = SpoolFolder();
  const std::vector<records::SpooledRow> waiting =
      records::SpoolFolder(spools, {}).Waiting((*store)->Identity());
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].row.outcome, "success");

  // The server answers: what waited for it goes as soon as the writer that held it has gone.
  silent.PassTo(socket);
  ASSERT_TRUE(WritersGone(spools));
  window.Start();
  ASSERT_TRUE(screen.Pump([&] { return !window.Running(); }));
  ASSERT_TRUE(screen.Pump([&] { return screen.recordsLine.empty(); })) << screen.recordsLine;
  const Result<RecordsRead> read = ReadRecords(options.record, {});
  ASSERT_TRUE(IsOk(read));
  ASSERT_EQ(read->rows.size(), 2u);
  for (const UnitRecord& row : read->rows) EXPECT_EQ(row.outcome, "success") << row.id;
  EXPECT_TRUE(records::SpoolFolder(spools, {}).Waiting((*store)->Identity()).empty());
}

}  // namespace
