// kavstation's window at work without a toolkit: its behaviour runs a station on the given
// ports, with a screen that only counts what it is asked to show and a GUI thread that runs
// what is posted. Prints one line: the wall time until every run ended, the CPU that this
// process used meanwhile (the window's threads, the recording and the day's reads; the
// ports' kavflash runs are children and not counted), and the tile redraws.
// Usage: station_window_bench KAVFLASH IMAGE RECORDS PORT...
#include <sys/resource.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "apps/kavstation/StationWindow.h"
#include "platform/host/ChildProcess.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

class CountingScreen final : public StationScreen {
 public:
  void ShowImage(const std::string&, const std::string&) override {}
  void ShowPorts(const std::vector<PortChoice>&) override {}
  void ShowControls(const StationControls&) override {}
  void ShowTiles(const std::vector<TileView>&) override { ++redraws; }
  void ShowNotice(const std::string&) override {}
  void ShowAttention(const std::string&) override {}
  void ShowShift(const ShiftView&) override { ++shiftDraws; }
  void ShowRecordsLine(const std::string&) override {}
  void ShowError(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
  void Focus(StationFocus) override {}
  void Close() override {}
  void Post(std::function<void()> call) override {
    {
      const std::lock_guard lock(mutex_);
      posted_.push_back(std::move(call));
    }
    posted_changed_.notify_one();
  }

  // Nothing here waits long enough to be told that it does not answer.
  void Later(std::chrono::milliseconds, std::function<void()>) override {}

  // The GUI thread: runs what is posted until `done` holds.
  void Pump(const std::function<bool()>& done) {
    while (!done()) {
      std::unique_lock lock(mutex_);
      posted_changed_.wait(lock, [&] { return !posted_.empty(); });
      std::function<void()> call = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      call();
    }
  }

  int redraws = 0;
  int shiftDraws = 0;

 private:
  std::mutex mutex_;
  std::condition_variable posted_changed_;
  std::deque<std::function<void()>> posted_;
};

}  // namespace

int main(int argc, char* argv[]) {
  host::IgnoreGoneReaders();
  if (argc < 5) {
    std::fprintf(stderr, "usage: station_window_bench KAVFLASH IMAGE RECORDS PORT...\n");
    return 64;
  }
  StationOptions options;
  options.image = argv[2];
  options.record = argv[3];
  for (int i = 4; i < argc; ++i) options.ports.push_back(argv[i]);
  CountingScreen screen;
  StationWindow window(screen,
                       {argv[1], [] { return std::vector<host::SerialPortInfo>{}; },
                        std::string(argv[3]) + ".conf", StationWindow::Clock::now},
                       options);
  const double cpuBefore = CpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  window.Start();
  if (!window.Running()) return 1;
  screen.Pump([&] { return !window.Running(); });
  const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
  std::printf("%.3f %.3f %d\n", wall.count(), CpuSeconds() - cpuBefore, screen.redraws);
  return window.ExitCode();
}
