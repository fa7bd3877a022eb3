// `kavflash records --summary` over a record file of many units, against the same figures
// from sqlite3's own GROUP BY: the wall time and the peak memory of each, as a child
// process, best and worst of RUNS (default 3). Prints figures; it is not a test.
// Usage: records_bench [BIN_DIR [ROWS]]   (BIN_DIR: where kavflash is, by default beside this)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bench/FillStore.h"
#include "services/store/RecordStore.h"

namespace {

// Fills a temporary record file with generated units, then times two child processes over it in
// turn: the program's own summary and the sqlite3 shell's aggregate query. FillStore asks Unit for
// the rows, and one random engine runs through those calls, so the data depends on the order in
// which rows are asked for. Run starts a command, sends its standard output to a file in the work
// folder and fills a Measure once the child has ended. main keeps a Measure per run for the best,
// worst and peak figures, and stops at the first command that does not exit with 0.
struct Measure {
  double seconds = 0;
  long peakKb = 0;
};

// A unit as a bench of sixteen adapters records it: four ports without an adapter's serial.
UnitRecord Unit(std::int64_t n, std::mt19937_64& random) {
  const int adapter = static_cast<int>(n % 16);
  UnitRecord row;
  char id[33];
  // Zero-padded to 32 hex digits, plus the terminator: n = 255 gives thirty zeros and "ff", so
  // distinct n give distinct ids.
  std::snprintf(id, sizeof id, "%032llx", static_cast<unsigned long long>(n));
  row.id = id;
  // Starts lie 7 s apart, so a million rows cover 7,000,000 s, about 81 days.
  const std::time_t start = 1798000000 + n * 7;
  char at[32];
  std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&start));
  row.startedAt = at;
  row.endedAt = at;
  row.host = "bench-3.factory";
  row.pid = 4242;
  row.device = adapter < 12 ? "/dev/ttyUSB" + std::to_string(adapter)
                            : "/dev/ttyS" + std::to_string(adapter - 12);
  // Empty for adapters 12 to 15, which makes both the port below and the query's CASE fall back to
  // the device path.
  row.usbSerial = adapter < 12 ? "FT4AB" + std::to_string(100 + adapter) : "";
  row.port = row.usbSerial.empty() ? row.device : "serial=" + row.usbSerial;
  row.usbVendor = adapter < 12 ? "0403" : "";
  row.usbProduct = adapter < 12 ? "6001" : "";
  row.usbLocation = adapter < 12 ? "1-1." + std::to_string(adapter) + ":1.0" : "";
  row.imageFile = "/srv/firmware/kav60/KAV60_application_v2.10_release.kav";
  row.imageSize = 65552;
  row.imageSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  row.imageType = "normal";
  row.imageModel = "KAV60";
  row.imageBase = "0x010000";
  row.model = "KAV60";
  row.versionBefore = "KAV60 V1.00 2019/04/01";
  // Each row draws three times (here, missedAcks, durationMs) whatever its outcome, so one row's
  // result does not shift the draws of the next.
  const int roll = static_cast<int>(random() % 100);
  // Adapter 5 has a bad cable: it fails often and misses many acknowledgements.
  const bool bad = adapter == 5;
  // Tested in order: usually 0-94 succeed, 95-96 fail, 97-98 are cancelled and 99 is interrupted.
  // For adapter 5 success ends at 69, so 70-96 fail, 27 in 100.
  row.outcome = roll < (bad ? 70 : 95) ? "success"
                : roll < 97            ? "failed"
                : roll < 99            ? "cancelled"
                                       : "interrupted";
  row.versionAfter = row.outcome == "success" ? "KAV60 V2.10 2026/11/30" : "";
  if (row.outcome == "failed") {
    row.error = "the device did not acknowledge a block";
    row.reason = "block 117 was not acknowledged after 3 tries";
  }
  row.blocks = 256;
  row.missedAcks = static_cast<std::int64_t>(random() % (bad ? 40 : 3));
  row.durationMs = 12000 + static_cast<std::int64_t>(random() % 2000);
  row.programVersion = "1.9";
  return row;
}

// Runs `argv` with its output into `out`; its wall time and peak resident memory.
bool Run(const std::vector<std::string>& argv, const std::string& out, Measure& measure) {
  const auto start = std::chrono::steady_clock::now();
  // What this process has still to print is not the child's to print.
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // execvp wants a null-terminated array of pointers; these point into the child's own copy of
    // argv, which lasts until exec replaces it.
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // _exit, not exit, so that the child runs none of the parent's exit handlers. Its codes 126
    // and 127 reach the parent as a failed run.
    if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(126);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this child alone; RUSAGE_CHILDREN would give the largest peak of
  // all children waited for so far.
  if (::wait4(child, &status, 0, &usage) != child) return false;
  measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in kilobytes.
  measure.peakKb = usage.ru_maxrss;
  // The exit status means something only after a normal exit; a child killed by a signal counts as
  // failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A file that cannot be opened gives an empty string.
std::string Contents(const std::string& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe").parent_path();
  const std::string bin = argc > 1 ? argv[1] : self.string();
  const std::int64_t rows = argc > 2 ? std::atoll(argv[2]) : 1000000;
  // At least 1, even for a RUNS that is no number, because the best and worst below need an
  // element to point at.
  const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 3;
  // A writable array, since mkdtemp replaces the X's in place.
  char folder[] = "/tmp/records_bench.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string work = folder;
  // Neither the user's spools nor their record file: kavflash's data folder is the bench's.
  ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  const std::string file = work + "/units.sqlite";
  const auto made = std::chrono::steady_clock::now();
  // A fixed seed, so the draws repeat from one run of the bench to the next.
  std::mt19937_64 random(17);
  if (!FillStore(file, rows, [&](std::int64_t n) { return Unit(n, random); })) return 1;
  std::printf("%lld rows made in %.1f s, %.0f MB\n", static_cast<long long>(rows),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count(),
              static_cast<double>(std::filesystem::file_size(file)) / 1e6);

  const std::vector<std::string> kavflash = {bin + "/kavflash", "records", "--from", file,
                                             "--summary"};
  // The CASE builds the same text as Unit's port, and a comparison in SQLite is 0 or 1, so summing
  // it counts the matching rows.
  const std::vector<std::string> sqlite = {
      "sqlite3", file,
      "SELECT CASE WHEN usb_serial = '' THEN device ELSE 'serial=' || usb_serial END AS adapter, "
      "count(*), sum(outcome = 'success'), sum(outcome = 'failed'), sum(outcome = 'cancelled'), "
      "sum(outcome = 'interrupted'), sum(blocks), sum(missed_acks) FROM units GROUP BY adapter "
      "ORDER BY adapter"};
  struct Program {
    const char* name;
    // Only a reference: the argument vectors above must outlive the array of programs.
    const std::vector<std::string>& argv;
    std::string out;
    std::vector<Measure> measures;
  };
  Program programs[] = {{"kavflash records --summary", kavflash, work + "/kavflash.txt", {}},
                        {"sqlite3 GROUP BY", sqlite, work + "/sqlite3.txt", {}}};
  // The programs alternate within each round, so a slow spell of the machine is less likely to
  // fall on one of them alone.
  for (int run = 0; run < runs; ++run) {
    for (Program& program : programs) {
      Measure measure;
      if (!Run(program.argv, program.out, measure)) {
        std::cerr << program.name << " failed: " << Contents(program.out) << "\n";
        return 1;
      }
      program.measures.push_back(measure);
    }
  }
  for (const Program& program : programs) {
    std::printf("\n%s:\n%s", program.name, Contents(program.out).c_str());
  }
  std::printf("\nbest (worst) of %d:\n", runs);
  for (const Program& program : programs) {
    const auto [fastest, slowest] = std::minmax_element(
        program.measures.begin(), program.measures.end(),
        [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
    // The highest peak of all runs, not that of the fastest one.
    long peak = 0;
    for (const Measure& measure : program.measures) peak = std::max(peak, measure.peakKb);
    std::printf("%-28s %.3f s (%.3f s), peak %.1f MB\n", program.name, fastest->seconds,
                slowest->seconds, static_cast<double>(peak) / 1024);
  }
  const auto best = [](const Program& program) {
    return std::min_element(
               program.measures.begin(), program.measures.end(),
               [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; })
        ->seconds;
  };
  // Fastest run against fastest run: 0.6 s over 0.4 s prints 1.50.
  std::printf("ratio %.2f (target at most 2)\n", best(programs[0]) / best(programs[1]));
  std::filesystem::remove_all(work);
  return 0;
}
