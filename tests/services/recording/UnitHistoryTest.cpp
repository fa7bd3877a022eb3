// Once, unless on purpose: which earlier update of a unit a new one would repeat.

#include "services/recording/UnitHistory.h"

#include <gtest/gtest.h>

#include "tests/support/LocalZone.h"

namespace {

// A SHA-256 in hex is 64 characters long. Each value repeats a character of its own, so a job can
// never match an image by accident.
const std::string JobA(64, 'a');
const std::string JobB(64, 'b');
const std::string ImageA(64, '1');
const std::string ImageB(64, '2');

// The arguments are the fields the table varies; serial, start and host are the same in every row,
// and the refusal text below is built from them.
UnitRecord Attempt(const std::string& id, const std::string& outcome, const std::string& job,
                   const std::string& image) {
  UnitRecord row;
  row.id = id;
  row.unitSerial = "KAV60-00000001";
  row.startedAt = "2026-12-17T22:16:58.123Z";
  row.host = "bench-3";
  row.outcome = outcome;
  row.jobSha256 = job;
  row.imageSha256 = image;
  return row;
}

// An empty job never counts as the same job: in "a bare image's run is no job's" both jobs are
// empty, but the images differ, so nothing is repeated.
TEST(UnitHistoryTest, OnlyASuccessWithTheSameJobOrImageIsRepeated) {
  const struct {
    const char* what;
    std::vector<UnitRecord> rows;
    std::string job;
    std::string image;
    std::string repeated;  // the id, or empty
  } cases[] = {
      {"no attempt yet", {}, JobA, ImageA, ""},
      {"the same job, its image made for the unit",
       {Attempt("1", "success", JobA, ImageB)},
       JobA,
       ImageA,
       "1"},
      {"the same image, without a job", {Attempt("1", "success", "", ImageA)}, "", ImageA, "1"},
      {"the same image from another job",
       {Attempt("1", "success", JobB, ImageA)},
       JobA,
       ImageA,
       "1"},
      {"another job and image: an update on purpose",
       {Attempt("1", "success", JobB, ImageB)},
       JobA,
       ImageA,
       ""},
      {"a bare image's run is no job's", {Attempt("1", "success", "", ImageB)}, "", ImageA, ""},
      {"failed attempts are retried",
       {Attempt("1", "failed", JobA, ImageA), Attempt("2", "cancelled", JobA, ImageA),
        Attempt("3", "interrupted", JobA, ImageA), Attempt("4", "in progress", JobA, ImageA)},
       JobA,
       ImageA,
       ""},
      {"a success after a failure",
       {Attempt("1", "failed", JobA, ImageA), Attempt("2", "success", JobA, ImageA)},
       JobA,
       ImageA,
       "2"},
  };
  for (const auto& c : cases) {
    const std::optional<UnitRecord> repeated = RepeatedUpdate(c.rows, c.job, c.image);
    // No match is compared as an empty id, so both kinds of case share one check.
    EXPECT_EQ(repeated ? repeated->id : "", c.repeated) << c.what;
  }
}

class AlreadyUpdatedTest : public LocalZoneTest {};

TEST_F(AlreadyUpdatedTest, TheRefusalSaysWhenOnThisClockAndOnWhichBench) {
  // POSIX zones count west as positive, so JST-9 is nine hours ahead of UTC: 22:16:58 on the 17th
  // becomes 07:16:58 on the 18th, and the milliseconds are dropped.
  UsePosixZone("JST-9");
  EXPECT_EQ(AlreadyUpdatedText(Attempt("1", "success", JobA, ImageA)),
            "KAV60-00000001 already updated at 2026-12-18 07:16:58 on bench-3");
}

}  // namespace
