// What a Linux bench alone shows: where it keeps its trust, the folder a test or a bench
// without root names, and a job's image that a link leads out of its folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "core/update/CommState.h"
#include "services/job/BenchTrust.h"
#include "services/job/Job.h"
#include "tests/support/JobBench.h"

namespace {

TEST(JobPosixTest, AnImageThatALinkLeadsOutOfTheFolderIsRefused) {
  ResetCommState();
  JobBench bench;
  const std::string digest = bench.WriteImage("kav60.kav", NormalImage("60", 4096));
  std::filesystem::create_directories(bench.InRelease("job"));
  std::filesystem::create_symlink("../kav60.kav", bench.InRelease("job/linked.kav"));
  const std::string job =
      bench.WriteJob("job/kav60.kavjob", JobBench::Manifest("n", "linked.kav", digest));
  const Result<CheckedJob> checked = CheckJob(job, bench.Trust());
  EXPECT_EQ(checked.Reason(), "the manifest's \"image\" leads outside the job's folder");
  // A link within the folder is the folder's own file.
  std::filesystem::copy_file(bench.InRelease("kav60.kav"), bench.InRelease("job/kav60.kav"));
  std::filesystem::remove(bench.InRelease("job/linked.kav"));
  std::filesystem::create_symlink("kav60.kav", bench.InRelease("job/linked.kav"));
  bench.Sign(job, "release", "again");
  EXPECT_TRUE(CheckJob(job, bench.Trust()).Ok());
}

TEST(BenchTrustTest, TheEnvironmentNamesAnotherFolder) {
  ASSERT_EQ(::setenv("KAVFLASH_CONFIG_DIR", "/srv/bench-trust", 1), 0);
  EXPECT_EQ(BenchTrustFolder(), "/srv/bench-trust");
  ASSERT_EQ(::setenv("KAVFLASH_CONFIG_DIR", "", 1), 0);
  EXPECT_EQ(BenchTrustFolder(), "/etc/kavflash");
  ASSERT_EQ(::unsetenv("KAVFLASH_CONFIG_DIR"), 0);
  EXPECT_EQ(BenchTrustFolder(), "/etc/kavflash");
}

}  // namespace
