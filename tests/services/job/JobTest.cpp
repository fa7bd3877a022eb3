// A job signed with Debian's minisign, checked against the bench's trusted keys, and each way
// a job is refused before anything of it is used.

#include "services/job/Job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/update/CommState.h"
#include "services/job/BenchTrust.h"
#include "services/store/Sha256.h"
#include "tests/support/IsOk.h"
#include "tests/support/JobBench.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that digests and signatures are worked out over the exact bytes on disk.
// A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Gives each test a fresh bench with one good image and a manifest that fits it. Nothing is signed
// yet: a test passes manifest_ to WriteJob, changed or not, and then checks the job file it gets
// back.
class JobTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetCommState();
    // The image comes first because the manifest must carry its digest.
    digest_ = bench_.WriteImage("kav60.kav", NormalImage("60", 4096));
    manifest_ = JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest_,
                                   ",\"versionAfter\":\"KAV60 V2.00\"");
  }
  // Leaves out the third argument of CheckJob, so the image is the one the manifest names beside
  // the job; the test of a station's copy calls CheckJob directly to name another.
  Result<CheckedJob> Check(const std::string& job) { return CheckJob(job, bench_.Trust()); }

  JobBench bench_;
  // SHA-256 of the whole image file, header included, as the checks against image.sha256 and
  // image.bytes show.
  std::string digest_;
  std::string manifest_;
};

TEST_F(JobTest, AJobSignedWithMinisignIsAccepted) {
  // Minisign has two signature formats: the legacy one signs the file itself, the prehashed one
  // its BLAKE2b hash. Both must be accepted with the same results.
  for (const bool legacy : {false, true}) {
    const std::string job =
        bench_.WriteJob("kav60.kavjob", manifest_, "release", "released 2027-01-03", legacy);
    const Result<CheckedJob> checked = Check(job);
    ASSERT_TRUE(IsOk(checked)) << (legacy ? "legacy" : "prehashed");
    EXPECT_EQ(checked->manifest.name, "KAV60 V2.00");
    EXPECT_EQ(checked->manifest.versionAfter, "KAV60 V2.00");
    EXPECT_EQ(checked->keyId, bench_.KeyId("release"));
    EXPECT_EQ(checked->trustedComment, "released 2027-01-03");
    // The digest expected is that of the job file read back from disk, since manifestSha256 covers
    // the manifest's bytes and not its parsed values.
    const std::string text = FileText(job);
    EXPECT_EQ(checked->manifestSha256,
              Sha256Hex(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Compared as paths and not as strings, so that on Windows a slash and a backslash count as
    // the same separator.
    EXPECT_EQ(fs::path(checked->image.file), fs::path(bench_.InRelease("kav60.kav")));
    EXPECT_EQ(checked->image.sha256, digest_);
    EXPECT_EQ(checked->image.modelName, "KAV60");
    EXPECT_EQ(checked->image.length, 4096u);
    EXPECT_TRUE(checked->unitPattern.Empty());
  }
}

// Debian's minisign itself: its keys and signatures are taken, and the test signer's are
// minisign's.
TEST_F(JobTest, AJobSignedWithDebiansMinisignIsAccepted) {
  SKIP_WITHOUT_MINISIGN();
  const std::string keys = bench_.InRelease("engineering");
  // The -W option makes a key without a password, and input comes from /dev/null, so the command
  // cannot stop at a prompt.
  RunOrFail("minisign -G -W -p '" + keys + ".pub' -s '" + keys + ".key' </dev/null >/dev/null");
  // Copying the public key into trusted-keys is all it takes for the bench to trust it; the checks
  // below would otherwise refuse the signer.
  fs::copy_file(keys + ".pub", bench_.Trust() + "/trusted-keys/engineering.pub");
  std::ifstream pub(keys + ".pub");
  std::string comment;
  std::getline(pub, comment);
  const std::string job = bench_.InRelease("kav60.kavjob");
  std::ofstream(job, std::ios::binary) << manifest_;
  for (const char* legacy : {"", " -l"}) {
    RunOrFail(std::string("minisign -S") + legacy + " -s '" + keys + ".key' -m '" + job +
              "' -t 'released 2027-01-03' </dev/null >/dev/null");
    const Result<CheckedJob> checked = Check(job);
    ASSERT_TRUE(IsOk(checked)) << (*legacy ? "legacy" : "prehashed");
    // The first line of a minisign public key file is a comment that ends with the key's ID, so
    // the text after its last space is the ID expected.
    EXPECT_EQ(checked->keyId, comment.substr(comment.rfind(' ') + 1));
    EXPECT_EQ(checked->trustedComment, "released 2027-01-03");
  }
  // What the other tests sign with is what minisign -V takes.
  for (const bool legacy : {false, true}) {
    bench_.WriteJob("kav60.kavjob", manifest_, "release", "by the test signer", legacy);
    std::ofstream(bench_.InRelease("release.pub"), std::ios::binary)
        << FileText(bench_.Trust() + "/trusted-keys/release.pub");
    RunOrFail("minisign -V -q -p '" + bench_.InRelease("release.pub") + "' -m '" + job + "'");
  }
}

// CheckJob hands on the pattern already compiled. {6} asks for exactly six digits, so K6-123456
// matches and K6-12345, with five, does not.
TEST_F(JobTest, AJobsUnitPatternComesReadyToMatch) {
  const std::string job = bench_.WriteJob(
      "kav60.kavjob",
      JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest_, ",\"unitPattern\":\"K6-[0-9]{6}\""));
  const Result<CheckedJob> checked = Check(job);
  ASSERT_TRUE(IsOk(checked));
  EXPECT_TRUE(checked->unitPattern.Matches("K6-123456"));
  EXPECT_FALSE(checked->unitPattern.Matches("K6-12345"));
}

TEST_F(JobTest, TheBytesCheckedAreTheBytesTheRunWrites) {
  const Result<CheckedJob> checked = Check(bench_.WriteJob("kav60.kavjob", manifest_));
  ASSERT_TRUE(IsOk(checked));
  // The image is changed on disk after the check: the update state holds what was checked.
  std::vector<std::uint8_t> other = MakeImageFile(NormalImage("60", 4096));
  other[100] ^= 0xFF;
  ASSERT_TRUE(WriteBytes(bench_.InRelease("kav60.kav"), other));
  // ImageData starts with the body, so the comparison skips the header in image.bytes. Had the
  // check left the file to be read again later, the changed byte 100 would matter; here both
  // copies must still be the old ones.
  EXPECT_TRUE(std::equal(checked->image.bytes.begin() + ImageHeaderSize, checked->image.bytes.end(),
                         ImageData.begin()));
  // Covers the header as well, which the comparison above leaves out.
  EXPECT_EQ(Sha256Hex(checked->image.bytes.data(), checked->image.bytes.size()), digest_);
}

TEST_F(JobTest, EachFaultIsRefusedWithItsReason) {
  // Each make function prepares one fault in a bench of its own and returns the job's path.
  // Whether the fault is put in before or after WriteJob matters: before, the signature is good
  // and a later check must refuse; after, the signed bytes no longer agree. Only a part of the
  // reason is looked for, so the text around it may vary.
  const struct {
    const char* what;
    std::function<std::string(JobBench&, const std::string& manifest)> make;
    std::string reason;
  } cases[] = {
      {"one byte of the image changed",
       [](JobBench& bench, const std::string& manifest) {
         const std::string job = bench.WriteJob("kav60.kavjob", manifest);
         std::vector<std::uint8_t> bytes = MakeImageFile(NormalImage("60", 4096));
         // Flips one bit and keeps the file's length, while the manifest and its signature stay
         // good, so it is the digest that gives the change away.
         bytes[2000] ^= 0x01;
         EXPECT_TRUE(WriteBytes(bench.InRelease("kav60.kav"), bytes));
         return job;
       },
       "is not the one the job was signed with"},
      {"the manifest changed after signing",
       [](JobBench& bench, const std::string& manifest) {
         const std::string job = bench.WriteJob("kav60.kavjob", manifest);
         std::string changed = manifest;
         // Swaps five characters for five, which leaves a well-formed manifest; the signature is
         // what fails.
         changed.replace(changed.find("V2.00"), 5, "V1.00");
         std::ofstream(job, std::ios::binary) << changed;
         return job;
       },
       "the signature does not match the manifest"},
      {"a key the bench does not trust",
       [](JobBench& bench, const std::string& manifest) {
         return bench.WriteJob("kav60.kavjob", manifest, "stranger");
       },
       "which this bench does not trust"},
      {"no signature",
       [](JobBench& bench, const std::string& manifest) {
         const std::string job = bench.WriteJob("kav60.kavjob", manifest);
         fs::remove(job + ".minisig");
         return job;
       },
       "the job has no signature"},
      {"a signature of another manifest",
       [](JobBench& bench, const std::string& manifest) {
         // One space after the closing brace means the same to JSON but makes other bytes, and the
         // signature is over bytes. Even a signature by a trusted key on an equal manifest does
         // not carry over.
         const std::string other = bench.WriteJob("other.kavjob", manifest + " ");
         const std::string job = bench.WriteJob("kav60.kavjob", manifest);
         fs::remove(job + ".minisig");
         fs::copy_file(other + ".minisig", job + ".minisig");
         return job;
       },
       "the signature does not match the manifest"},
      {"an unknown key in the manifest",
       [](JobBench& bench, const std::string& manifest) {
         std::string unknown = manifest;
         // Inserted before signing, so the signature holds and the refusal comes from reading the
         // manifest: a trusted signer does not make an unknown key acceptable.
         unknown.insert(unknown.rfind('}'), ",\"speed\":\"high\"");
         return bench.WriteJob("kav60.kavjob", unknown);
       },
       "the manifest has an unknown key \"speed\""},
      {"the trusted comment changed",
       [](JobBench& bench, const std::string& manifest) {
         const std::string job = bench.WriteJob("kav60.kavjob", manifest, "release", "test build");
         std::string signature = FileText(job + ".minisig");
         // Minisign signs the trusted comment with a second signature, so the manifest's own
         // signature still matches here. Both texts have ten characters, and the rest of the file
         // stays as it was.
         signature.replace(signature.find("test build"), 10, "production");
         std::ofstream(job + ".minisig", std::ios::binary) << signature;
         return job;
       },
       "the signature's trusted comment was changed after signing"},
      {"an image outside the job's folder, signed",
       [](JobBench& bench, const std::string&) {
         return bench.WriteJob("kav60.kavjob",
                               JobBench::Manifest("n", "../kav60.kav", std::string(64, '0')));
       },
       "is not a file name in the job's own folder"},
      {"no image file",
       [](JobBench& bench, const std::string& manifest) {
         fs::remove(bench.InRelease("kav60.kav"));
         return bench.WriteJob("kav60.kavjob", manifest);
       },
       "is refused: the file cannot be opened"},
      {"an image the loader refuses",
       [](JobBench& bench, const std::string&) {
         // The digest is taken from the bad image itself, so signature and digest agree and only
         // the loader's look at the header can refuse it.
         const std::string digest = bench.WriteImage("bad.kav", NormalImage("00", 4096));
         return bench.WriteJob("kav60.kavjob", JobBench::Manifest("n", "bad.kav", digest));
       },
       "is refused: the header's model code is 0"},
      {"a trusted key file that is no key",
       [](JobBench& bench, const std::string& manifest) {
         // The good release key still lies beside the broken one and signs the job; one unreadable
         // .pub file refuses the job and is not passed over.
         std::ofstream(bench.Trust() + "/trusted-keys/broken.pub") << "hello\n";
         return bench.WriteJob("kav60.kavjob", manifest);
       },
       "broken.pub is not a minisign public key"},
      {"no job file",
       [](JobBench& bench, const std::string&) { return bench.InRelease("none.kavjob"); },
       "the job cannot be read: there is no such file"},
      {"a unit pattern of no form",
       [](JobBench& bench, const std::string&) {
         const std::string digest = bench.WriteImage("kav60.kav", NormalImage("60", 4096));
         return bench.WriteJob(
             "kav60.kavjob",
             JobBench::Manifest("n", "kav60.kav", digest, ",\"unitPattern\":\"KAV60-[0-9\""));
       },
       "the unit pattern KAV60-[0-9 is not a regular expression of the forms kavflash takes: "
       "a [ without its ]"},
  };
  for (const auto& c : cases) {
    // A new bench for each case keeps a broken key or a removed image out of the next one. The
    // fixture's manifest_ still fits, because the same image is written again and has the same
    // digest.
    JobBench bench;
    // A check leaves the loaded image in the shared update state, so it is reset between cases
    // too.
    ResetCommState();
    bench.WriteImage("kav60.kav", NormalImage("60", 4096));
    const std::string job = c.make(bench, manifest_);
    const Result<CheckedJob> checked = CheckJob(job, bench.Trust());
    EXPECT_FALSE(checked) << c.what;
    EXPECT_NE(checked.Reason().find(c.reason), std::string::npos)
        << c.what << ": " << checked.Reason();
  }
}

// A manifest, its signature and a key are small by their nature: each is read whole up to its
// limit, and a file past it is refused before it is read further.
TEST_F(JobTest, EachSmallFileIsTakenUpToItsLimit) {
  const struct {
    const char* what;
    std::size_t limit;
    std::function<std::string(JobBench&, const std::string& manifest, std::size_t size)> make;
  } cases[] = {
      {"manifest", 64 * 1024,
       [](JobBench& bench, const std::string& manifest, std::size_t size) {
         std::string padded = manifest;
         // Blanks before the closing brace are nothing to JSON, so the manifest keeps its meaning
         // while the file grows to exactly the size asked for. The padding is signed with the
         // rest, so length is the one thing that differs between the two sizes.
         padded.insert(padded.rfind('}'), size - manifest.size(), ' ');
         return bench.WriteJob("kav60.kavjob", padded);
       }},
      {"signature", 16 * 1024,
       [](JobBench& bench, const std::string& manifest, std::size_t size) {
         const std::string job = bench.WriteJob("kav60.kavjob", manifest);
         const std::string signature = FileText(job + ".minisig");
         // minisign reads the four lines it needs; what follows them is no part of them.
         std::ofstream(job + ".minisig", std::ios::binary)
             << signature << std::string(size - signature.size(), '\n');
         return job;
       }},
      {"trusted key", 4096,
       [](JobBench& bench, const std::string& manifest, std::size_t size) {
         const std::string key = bench.Trust() + "/trusted-keys/release.pub";
         const std::string text = FileText(key);
         std::ofstream(key, std::ios::binary) << text << std::string(size - text.size(), '\n');
         return bench.WriteJob("kav60.kavjob", manifest);
       }},
  };
  for (const auto& c : cases) {
    // Tries both sides of the limit: for a key, 4096 bytes must be accepted and 4097 refused. This
    // catches a limit that is off by one in either direction.
    for (const std::size_t size : {c.limit, c.limit + 1}) {
      JobBench bench;
      ResetCommState();
      bench.WriteImage("kav60.kav", NormalImage("60", 4096));
      const Result<CheckedJob> checked = CheckJob(c.make(bench, manifest_, size), bench.Trust());
      if (size == c.limit) {
        EXPECT_TRUE(IsOk(checked)) << c.what;
      } else {
        EXPECT_NE(checked.Reason().find("larger than " + std::to_string(c.limit) + " bytes"),
                  std::string::npos)
            << c.what << ": " << checked.Reason();
      }
    }
  }
}

// The third argument names the image to check in place of the one beside the job. When the copy is
// altered, the original in the folder is still good, so the refusal shows that the copy itself was
// hashed.
TEST_F(JobTest, AStationsCopyIsHeldToTheSignedDigest) {
  const std::string job = bench_.WriteJob("kav60.kavjob", manifest_);
  const std::string copy = bench_.InRelease("copy.kav");
  fs::copy_file(bench_.InRelease("kav60.kav"), copy);
  EXPECT_TRUE(IsOk(CheckJob(job, bench_.Trust(), copy)));
  std::vector<std::uint8_t> bytes = MakeImageFile(NormalImage("60", 4096));
  // Changes the last byte, so a digest that stopped short of the end of the file would not notice.
  bytes.back() ^= 0x80;
  ASSERT_TRUE(WriteBytes(copy, bytes));
  const Result<CheckedJob> altered = CheckJob(job, bench_.Trust(), copy);
  EXPECT_NE(altered.Reason().find("is not the one the job was signed with"), std::string::npos)
      << altered.Reason();
}

TEST_F(JobTest, AnyTrustedKeyMaySign) {
  // Puts the key one level too high, still inside the trust folder, where it must not count. It
  // later returns under another name, which shows that a key is known by its contents and not by
  // its file name.
  fs::copy_file(bench_.Trust() + "/trusted-keys/release.pub", bench_.Trust() + "/release.pub");
  fs::remove(bench_.Trust() + "/trusted-keys/release.pub");
  const std::string job = bench_.WriteJob("kav60.kavjob", manifest_);
  EXPECT_NE(Check(job).Reason().find("which this bench does not trust"), std::string::npos);
  // Keys are read from trusted-keys/*.pub only, every one of them.
  fs::rename(bench_.Trust() + "/release.pub", bench_.Trust() + "/trusted-keys/zz.pub");
  // Had this file been read as a key, the job would be refused, as it is for broken.pub in the
  // table of faults.
  std::ofstream(bench_.Trust() + "/trusted-keys/readme.txt") << "not a key\n";
  EXPECT_TRUE(IsOk(Check(job)));
}

// The mode is asked for again after each change, so an answer kept from the first call would fail
// here: it must follow the folder both when production is set and when it is cleared.
TEST(BenchTrustTest, ProductionModeIsAFileInTheTrustFolder) {
  JobBench bench;
  EXPECT_FALSE(ProductionMode(bench.Trust()));
  bench.SetProduction(true);
  EXPECT_TRUE(ProductionMode(bench.Trust()));
  bench.SetProduction(false);
  EXPECT_FALSE(ProductionMode(bench.Trust()));
}

}  // namespace
