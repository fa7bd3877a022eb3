/*
 * Builds signed jobs on disk. WriteImage returns the digest that Manifest sets into its JSON, and
 * WriteJob saves that text and has Sign put the signature beside it, so the image comes first.
 * Both folders share one temporary directory.
 */
#include "tests/support/JobBench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "services/store/Sha256.h"

namespace fs = std::filesystem;

void RunOrFail(const std::string& command) {
  // Without minisign the command is skipped and the test goes on.
  if (!MinisignRuns()) return;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

JobBench::JobBench() {
  fs::create_directories(dir_.Path() / "trust" / "trusted-keys");
  fs::create_directories(dir_.Path() / "release");
  std::ofstream(dir_.Path() / "trust" / "trusted-keys" / "release.pub", std::ios::binary)
      << keys_.at("release").PublicKeyFile();
}

void JobBench::SetProduction(bool on) const {
  const fs::path flag = fs::path(Trust()) / "production";
  if (on) {
    std::ofstream(flag).put('\n');
  } else {
    // Removing a flag that isn't there is no error, so switching off twice is fine.
    fs::remove(flag);
  }
}

std::string JobBench::WriteImage(const std::string& name, const ImageFileLayout& layout) const {
  const std::vector<std::uint8_t> bytes = MakeImageFile(layout);
  EXPECT_TRUE(WriteBytes(InRelease(name), bytes));
  return Sha256Hex(bytes.data(), bytes.size());
}

// Nothing is escaped, and `more` must bring its own leading comma.
std::string JobBench::Manifest(const std::string& name, const std::string& image,
                               const std::string& sha256, const std::string& more) {
  return "{\"name\":\"" + name + "\",\"image\":\"" + image + "\",\"sha256\":\"" + sha256 + "\"" +
         more + "}\n";
}

std::string JobBench::WriteJob(const std::string& job, const std::string& manifest,
                               const std::string& key, const std::string& comment,
                               bool legacy) const {
  const std::string path = InRelease(job);
  // The stream closes with this statement, before Sign reads the file back.
  std::ofstream(path, std::ios::binary) << manifest;
  Sign(path, key, comment, legacy);
  return path;
}

void JobBench::Sign(const std::string& file, const std::string& key, const std::string& comment,
                    bool legacy) const {
  // Signs the bytes on disk; an unknown key name makes at() throw.
  std::ifstream in(file, std::ios::binary);
  const std::string message{std::istreambuf_iterator<char>(in), {}};
  std::ofstream(file + ".minisig", std::ios::binary)
      << keys_.at(key).SignatureFile(message, comment, legacy);
}
