#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestSigner.h"
#include "tools/ImageWriter.h"

// A bench's trust folder and an engineer's release folder, with keys made and jobs signed as
// minisign makes and signs them (TestSigner): the key "release" is trusted, "stranger" is not.
class JobBench {
 public:
  JobBench();

  // The folder KAVFLASH_CONFIG_DIR names: trusted-keys/, and "production" when on.
  std::string Trust() const { return dir_.File("trust"); }
  std::string Release() const { return dir_.File("release"); }
  std::string InRelease(const std::string& name) const { return Release() + "/" + name; }
  void SetProduction(bool on) const;

  // Writes an image into the release folder; returns the SHA-256 of the whole file.
  std::string WriteImage(const std::string& name, const ImageFileLayout& layout) const;
  // A manifest naming `image` with its digest, and `more` members (",\"notes\":\"x\"").
  static std::string Manifest(const std::string& name, const std::string& image,
                              const std::string& sha256, const std::string& more = {});
  // Writes release/`job` and signs it with `key`; returns the job's path.
  std::string WriteJob(const std::string& job, const std::string& manifest,
                       const std::string& key = "release",
                       const std::string& comment = "released by engineering",
                       bool legacy = false) const;
  // Signs a file with `key` as minisign -S does: FILE.minisig beside it.
  void Sign(const std::string& file, const std::string& key, const std::string& comment,
            bool legacy = false) const;
  // The key's id as minisign prints it in the .pub's comment.
  std::string KeyId(const std::string& key) const { return keys_.at(key).KeyId(); }

 private:
  TempDir dir_;
  std::map<std::string, TestSigner> keys_{{"release", {}}, {"stranger", {}}};
};

// Runs a shell command; fails the test when it does not exit 0.
void RunOrFail(const std::string& command);

// Whether Debian's minisign can be run here: not by the Windows build's tests, which run under
// Wine; the Windows leg has kavflash.exe check a job that minisign signed on the host instead.
bool MinisignRuns();
#define SKIP_WITHOUT_MINISIGN()                                                      \
  if (!MinisignRuns())                                                               \
  GTEST_SKIP() << "minisign is a program of the host; the Windows leg checks a job " \
                  "that it signed there"
