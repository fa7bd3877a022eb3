/*
 * Checks the small parts a unit's record relies on: outcome names, the first schema step, SHA-256
 * digests, the one-line spool form of a row, and the host's process and name lookups. The tests
 * are independent of each other, and most run a table of cases or a round trip that must give back
 * what went in. The process tests compare with POSIX calls such as fork, getppid and gethostname,
 * so they need a system that has them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/ProcessRunning.h"
#include "services/store/Schema.h"
#include "services/store/Sha256.h"
#include "services/store/Spool.h"
#include "services/store/UnitOutcome.h"

namespace {

std::string Sha(const std::string& text) {
  // Passes the size along, so the digest covers exactly the string's bytes and not its terminator.
  return Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(UnitOutcomeTest, EachOutcomeHasOneNameAndBack) {
  for (const UnitOutcome outcome : AllUnitOutcomes) {
    EXPECT_EQ(UnitOutcomeNamed(UnitOutcomeName(outcome)), outcome);
  }
  // The separator given stands only before the last name, with commas between the others. "in
  // progress" is quoted because it holds a space.
  EXPECT_EQ(UnitOutcomeList(AllUnitOutcomes, " or "),
            "success, failed, cancelled, interrupted or \"in progress\"");
  // Names match exactly: a capital letter or a doubled space gives no outcome rather than the
  // nearest one.
  EXPECT_EQ(UnitOutcomeNamed("In progress"), std::nullopt);
  EXPECT_EQ(UnitOutcomeNamed("in  progress"), std::nullopt);
}

TEST(SchemaTest, TheFirstStepStillMakesTheTableItShipped) {
  // Files made by the first kavflash with records went through this statement.
  const std::vector<std::string> first = {
      "CREATE TABLE units ("
      "id TEXT PRIMARY KEY, started_at TEXT NOT NULL, ended_at TEXT NOT NULL, "
      "host TEXT NOT NULL, pid BIGINT NOT NULL, port TEXT NOT NULL, device TEXT NOT NULL, "
      "usb_vendor TEXT NOT NULL, usb_product TEXT NOT NULL, usb_serial TEXT NOT NULL, "
      "usb_location TEXT NOT NULL, image_file TEXT NOT NULL, image_size BIGINT NOT NULL, "
      "image_sha256 TEXT NOT NULL, image_type TEXT NOT NULL, image_model TEXT NOT NULL, "
      "image_base TEXT NOT NULL, model TEXT NOT NULL, version_before TEXT NOT NULL, "
      "version_after TEXT NOT NULL, outcome TEXT NOT NULL, error TEXT NOT NULL, "
      "reason TEXT NOT NULL, blocks BIGINT NOT NULL, blocks_resent BIGINT NOT NULL, "
      "probe_tries BIGINT NOT NULL, missed_acks BIGINT NOT NULL, "
      "duration_ms BIGINT NOT NULL, program_version TEXT NOT NULL)"};
  // Compared as literal text, so even a reordered column fails. An edit to this step would give
  // new files a different table from the files that have already run it.
  EXPECT_EQ(records::MigrationSteps()[0], first);
}

TEST(Sha256Test, StandardVectors) {
  struct Case {
    std::string name;
    std::string message;
    std::string digest;
  };
  // Lengths are chosen around the 64-byte block. Padding needs at least 9 bytes, so 55 fits in one
  // block (55 + 9 = 64) and 56 does not. A message of 64, or of a million (15625 full blocks),
  // leaves no tail, and its padding fills a block of its own.
  const std::vector<Case> cases = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"896 bits",
       "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {"million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // A tail of 55 bytes still takes its length in the same block; 56 needs another.
      {"55 bytes", std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {"56 bytes", std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {"64 bytes", std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sha(c.message), c.digest) << c.name;
}

TEST(SpoolLineTest, ALineHoldsTheWholeRow) {
  UnitRecord row;
  row.id = "0123456789abcdef0123456789abcdef";
  row.startedAt = "2026-12-17T22:16:58.123Z";
  // The values from here on are awkward to write as JSON: quotes and a line feed, a number beyond
  // 32 bits, a multibyte character beside a control byte, and a negative duration.
  row.host = "bench\"1\"\n";
  row.pid = 1LL << 40;
  row.versionBefore = "KAV \xef\xbf\xbd \x01";
  row.durationMs = -3;
  row.programVersion = "1.9";
  const std::string line = records::SpoolLine(row);
  // The line feed in the host must come out escaped, or one row would be split over two lines.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // also fixes the order of the first two keys.
  EXPECT_EQ(line.rfind("{\"id\":\"0123456789abcdef0123456789abcdef\",\"started_at\":", 0), 0u);
  UnitRecord read;
  ASSERT_TRUE(records::ReadSpoolLine(line, read));
  EXPECT_EQ(read, row);
}

TEST(SpoolLineTest, WhatIsNoRowIsRefused) {
  UnitRecord row;
  row.id = "ab";
  const std::string line = records::SpoolLine(row);
  // In order: a line cut off halfway, as an unfinished write would leave it, no text, JSON that is
  // no object, a row without an id, and values of the wrong type for pid and id.
  const std::vector<std::string> lines = {
      line.substr(0, line.size() / 2),
      "",
      "[1,2]",
      R"({"started_at":"2026"})",
      R"({"id":"ab","pid":"not a number"})",
      R"({"id":7})",
  };
  for (const std::string& bad : lines) {
    UnitRecord read;
    EXPECT_FALSE(records::ReadSpoolLine(bad, read)) << bad;
  }
}

}  // namespace

namespace {

TEST(ProcessRunningTest, TellsALiveProcessFromAnEndedOne) {
  // The child ends at once and is then waited for. Without the wait it would stay a zombie, whose
  // process id still exists, and could pass for running.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  struct Case {
    std::string name;
    std::int64_t pid;
    bool running;
  };
  // Zero and negative numbers address groups of processes in calls such as kill, so they must not
  // be passed on as ids. 1 << 40 cut to 32 bits would become 0, so the range has to be checked
  // before narrowing.
  const std::vector<Case> cases = {
      {"this process", host::CurrentProcessId(), true},
      {"its parent", ::getppid(), true},
      {"an ended child", child, false},
      {"no process", 0, false},
      {"a process group", -1, false},
      {"past the range", std::int64_t{1} << 40, false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::ProcessRunning(c.pid), c.running) << c.name;
  EXPECT_EQ(host::CurrentProcessId(), ::getpid());
}

TEST(ProcessRunningTest, HostNameIsTheSystemsName) {
  char name[256] = {};
  // Offering one byte less than the zeroed buffer holds keeps a terminator at the end, even for a
  // name that fills the rest.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(host::HostName(), name);
  EXPECT_FALSE(host::HostName().empty());
}

}  // namespace
