// kavflash serve's answers over a year of a line: a record file, or a record server's empty
// database, of 2 million units (16 ports, two shifts, 250 days), made as schema 4 made it and
// upgraded; each page and API answer asked RUNS times (default 20), p50 and p95 of its time,
// beside the time of the query beneath it straight from SQLite or PostgreSQL. Prints figures;
// it is not a test. The answers are ServeSite's, the HTTP around them aside.
// Usage: serve_bench [ROWS [URL]]   (bench/serve_bench_postgres gives it a server)

#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/kavflash/ServeSite.h"
#include "bench/FillStore.h"
#include "services/recording/UnitRecorder.h"
#include "services/store/RecordStore.h"

namespace {

using Clock = std::chrono::steady_clock;
// Also the distance from a unit to the next one on the same port, which SerialOf steps back by.
constexpr int Ports = 16;
constexpr int Days = 250;

// Computed from n alone, so SerialOf can work out an earlier unit's result again. 7919 % 100 is
// 19, which shares no factor with 100, so any 100 consecutive units take each value from 0 to 99
// once.
int Roll(std::int64_t n) { return static_cast<int>((n * 7919) % 100); }
// 95, 96 and 97: exactly 3 units in 100.
bool Failed(int roll) { return roll >= 95 && roll < 98; }

// A unit that failed is tried again as the port's next one.
std::int64_t SerialOf(std::int64_t n) {
  while (n >= Ports && Failed(Roll(n - Ports))) n -= Ports;
  // Unit 5 rolls 95 and fails, so unit 21 on the same port gets serial 5. Sixteen units on, the
  // roll is 4 higher modulo 100 (95 to 99, 96 to 0, 97 to 1), so a retry does not fail itself and
  // the loop steps back at most once.
  return n;
}

// Unit n of the year: ports take turns, units end evenly over both twelve-hour shifts of each
// day, the last one now.
UnitRecord Unit(std::int64_t n, std::int64_t rows, RecordInstant now) {
  const int port = static_cast<int>(n % Ports);
  const std::chrono::milliseconds step{std::chrono::days(Days)};
  UnitRecord row;
  char id[33];
  std::snprintf(id, sizeof id, "%032llx", static_cast<unsigned long long>(n));
  row.id = id;
  // Multiplied before dividing, to keep the fraction of a step. With 2,000,000 rows units are 10.8
  // s apart: unit 0 starts 250 days before now, and n = rows would fall on now itself.
  row.startedAt = UtcText(now - step + step * n / rows);
  row.endedAt = row.startedAt;
  row.host = port < 8 ? "bench-1" : "bench-2";
  row.pid = 4242;
  // Both hosts use the names ttyUSB0 to ttyUSB7, so a device names a port only together with its
  // host; the adapter's serial is distinct by itself.
  row.device = "/dev/ttyUSB" + std::to_string(port % 8);
  row.usbSerial = "FT4AB" + std::to_string(100 + port);
  row.port = "serial=" + row.usbSerial;
  row.imageFile = n % 5 == 0 ? "KAV60_v2.09.kav" : "KAV60_v2.10.kav";
  row.imageSha256 = n % 5 == 0 ? "aa16bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad00"
                               : "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  row.imageType = "normal";
  row.model = "KAV60";
  row.versionBefore = "KAV60 V1.00 2019/04/01";
  const int roll = Roll(n);
  // In every 100 units 95 succeed, 3 fail and 2 (rolls 98 and 99) are cancelled.
  row.outcome = roll < 95 ? "success" : Failed(roll) ? "failed" : "cancelled";
  char serial[16];
  std::snprintf(serial, sizeof serial, "SN%08lld", static_cast<long long>(SerialOf(n)));
  row.unitSerial = serial;
  row.jobName = "kav60-line";
  row.versionAfter = row.outcome == "success" ? "KAV60 V2.10 2026/11/30" : "";
  if (row.outcome == "failed") {
    // Rolls 95 and 97 give the first text and 96 the second, so failures fall into two kinds, two
    // to one.
    row.error = roll % 2 ? "the device did not acknowledge a block" : "no answer";
    row.reason = "block 117 was not acknowledged after 3 tries";
  }
  row.blocks = 256;
  // Port 5 stands out with 9 on every unit, where the others have 0 or 1.
  row.missedAcks = port == 5 ? 9 : roll % 2;
  row.durationMs = 12000;
  row.programVersion = "1.9";
  return row;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy of the times, which it sorts; there must be at least one.
void Print(const char* what, std::vector<double> times, std::size_t bytes) {
  std::sort(times.begin(), times.end());
  const double p50 = times[times.size() / 2];
  // With 20 times this is index 19, the slowest; with 40 it is index 38, the second slowest.
  const double p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  std::printf("%-44s p50 %8.1f ms   p95 %8.1f ms   %9zu bytes\n", what, p50, p95, bytes);
}

// The rows of [since, until) read straight from the store, every column, as the answer reads
// them.
double ServerMs(const std::string& url, const std::string& where) {
  // Connecting stays outside the clock. PQexec returns once the whole result is in this process,
  // so the transfer is counted.
  PGconn* connection = ::PQconnectdb(url.c_str());
  const std::string sql = "SELECT * FROM units" + where + " ORDER BY started_at";
  const auto start = Clock::now();
  ::PQclear(::PQexec(connection, sql.c_str()));
  const double ms = Ms(Clock::now() - start);
  ::PQfinish(connection);
  return ms;
}

double SqliteMs(const std::string& file, const std::string& where) {
  sqlite3* db = nullptr;
  ::sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const std::string sql = "SELECT * FROM units" + where + " ORDER BY started_at";
  sqlite3_stmt* select = nullptr;
  const auto start = Clock::now();
  ::sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
  // SQLite works out rows as they are stepped to, so the query is only done when the loop has run
  // through. Anything but a row, an error included, ends it.
  while (::sqlite3_step(select) == SQLITE_ROW) {
  }
  ::sqlite3_finalize(select);
  const double ms = Ms(Clock::now() - start);
  ::sqlite3_close(db);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t rows = argc > 1 ? std::atoll(argv[1]) : 2000000;
  const std::string server = argc > 2 ? argv[2] : "";
  const int runs = std::getenv("RUNS") ? std::max(1, std::atoi(std::getenv("RUNS"))) : 20;
  char folder[] = "/tmp/serve_bench.XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  const std::string work = folder;
  ::setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
  // Either a path or the server's URL; the site and the store opened for writing below both take
  // this one text.
  const std::string file = server.empty() ? work + "/units.sqlite" : server;
  // One instant serves the rows, the site's clock and the bounds asked for, so the windows hold
  // the same rows however long the bench takes.
  const RecordInstant now =
      std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  const auto made = Clock::now();
  const auto unit = [&](std::int64_t n) { return Unit(n, rows, now); };
  if (!(server.empty() ? FillStore(file, rows, unit) : FillServer(server, rows, unit))) return 1;
  std::printf("%lld rows made in %.1f s", static_cast<long long>(rows),
              Ms(Clock::now() - made) / 1000);
  if (server.empty()) {
    std::printf(", %.0f MB", static_cast<double>(std::filesystem::file_size(file)) / 1e6);
  }
  std::printf("\n");

  const ServeSite site(file, DefaultShifts(), "", [now] { return now; });
  struct Ask {
    const char* what;
    std::string path;
    std::multimap<std::string, std::string> fields;
  };
  const std::string day = UtcText(now - std::chrono::hours(24));
  const std::string week = UtcText(now - std::chrono::days(7));
  // A day more than the rows span, so the bound lies before unit 0.
  const std::string year = UtcText(now - std::chrono::days(Days + 1));
  // SN00001234 belongs to one unit alone: neither unit 1218 before it on the port nor 1234 itself
  // failed, so no serial is passed on.
  const Ask asks[] = {
      {"/ (the page)", "/", {}},
      {"/part/now (the last 24 h)", "/part/now", {}},
      {"/api/now (the last 24 h)", "/api/now", {}},
      {"/part/range (today)", "/part/range", {}},
      {"/part/range?shift=day", "/part/range", {{"shift", "day"}}},
      {"/part/range (the last 7 days)", "/part/range", {{"since", week}}},
      {"/part/range (the whole year)", "/part/range", {{"since", year}}},
      {"/part/find (every unit, as the page asks first)", "/part/find", {}},
      {"/part/find (today)", "/part/find", {{"since", day}}},
      {"/part/find?outcome=failed (the last 7 days)",
       "/part/find",
       {{"since", week}, {"outcome", "failed"}}},
      {"/api/units (the last 24 h)", "/api/units", {{"since", day}}},
      {"/api/summary (the last 7 days)", "/api/summary", {{"since", week}}},
      {"/part/find?unit= (one unit, the whole year)", "/part/find", {{"unit", "SN00001234"}}},
      {"/export.csv (the last 24 h)", "/export.csv", {{"since", day}}},
      {"/api/summary (the whole year)", "/api/summary", {}},
  };
  for (const Ask& ask : asks) {
    std::vector<double> times;
    std::size_t bytes = 0;
    // No warm-up is dropped: the first answer counts like the others.
    for (int run = 0; run < runs; ++run) {
      WebRequest request;
      request.path = ask.path;
      request.fields = ask.fields;
      const auto start = Clock::now();
      const WebAnswer answer = site.Answer(request);
      times.push_back(Ms(Clock::now() - start));
      bytes = answer.body.size();
      if (answer.status != 200) {
        std::fprintf(stderr, "%s: %d %s\n", ask.what, answer.status, answer.body.c_str());
        return 1;
      }
    }
    Print(ask.what, times, bytes);
  }
  // What the figures kept cost a writer: a unit written into the year, in progress then over.
  if (const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(file, StoreUse::Write)) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      // Numbers from `rows` upwards, so the ids are new to the filled store.
      UnitRecord row = Unit(rows + run, rows, now);
      row.startedAt = UtcText(now);
      // The same id is put twice, first in progress and then over, so 20 runs give 40 times.
      for (const char* outcome : {"in progress", "success"}) {
        row.outcome = outcome;
        const auto start = Clock::now();
        if (!(*store)->Put(row, "serve_bench")) return 1;
        times.push_back(Ms(Clock::now() - start));
      }
    }
    Print("a unit's row written (twice a unit)", times, 0);
  } else {
    std::fprintf(stderr, "%s\n", store.Reason().c_str());
    return 1;
  }
  // `where` is empty or starts with a space, as it is pasted right after the table's name. These
  // reads follow the writes above, so they meet those units too.
  const auto direct = [&](const std::string& where) {
    return server.empty() ? SqliteMs(file, where) : ServerMs(server, where);
  };
  std::printf("\n%s alone, every column of the same rows:\n",
              server.empty() ? "SQLite" : "PostgreSQL");
  // Each of these is timed once, not RUNS times.
  std::printf("%-44s %8.1f ms\n", "the last 24 h", direct(" WHERE started_at >= '" + day + "'"));
  std::printf("%-44s %8.1f ms\n", "the last 7 days", direct(" WHERE started_at >= '" + week + "'"));
  std::printf("%-44s %8.1f ms\n", "the whole year", direct(""));
  // Removes the work folder only; rows filled into a server stay there.
  std::filesystem::remove_all(work);
  return 0;
}
