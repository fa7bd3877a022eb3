#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

// A bench's trust folder and an engineer's release folder, with keys made and jobs signed by
// Debian's minisign itself: the key "release" is trusted, "stranger" is not.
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
  std::string KeyId(const std::string& key) const;

 private:
  void MakeKey(const std::string& key) const;
  TempDir dir_;
};

// Runs a shell command; fails the test when it does not exit 0.
void RunOrFail(const std::string& command);
