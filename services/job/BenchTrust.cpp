/*
 * Answers what a bench trusts from the files of one config folder, looked up afresh on each call
 * with nothing cached. The folder comes from the environment or the host's default. A marker file
 * in it decides production mode, and the key files below it are parsed into the list that job
 * signatures are matched against.
 */
#include "services/job/BenchTrust.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "platform/host/ConfigFolder.h"
#include "platform/host/Environment.h"
#include "platform/host/Files.h"
#include "services/job/SmallFile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MaxKeyFileSize = 4096;

}  // namespace

std::string BenchTrustFolder() {
  const std::optional<std::string> named = host::EnvironmentVariable("KAVFLASH_CONFIG_DIR");
  // A variable set to an empty text counts as unset; it would otherwise make the paths built from
  // it relative to the working directory.
  return named && !named->empty() ? *named : host::BenchConfigFolder();
}

bool ProductionMode(const std::string& folder) {
  std::error_code unknown;
  return fs::exists(host::PathOfUtf8(folder) / "production", unknown);
}

bool ProductionMode() { return ProductionMode(BenchTrustFolder()); }

std::string BareImageInProduction() {
  return "this bench is in production mode (" +
         host::Utf8OfPath(host::PathOfUtf8(BenchTrustFolder()) / "production") +
         "): it flashes only signed jobs, not a bare image";
}

Result<std::vector<TrustedKey>> ReadTrustedKeys(const std::string& folder) {
  const fs::path keys = host::PathOfUtf8(folder) / "trusted-keys";
  std::vector<fs::path> files;
  std::error_code unknown;
  // A missing folder sets the error code, so the loop does not run and the list stays empty.
  for (fs::directory_iterator entry(keys, unknown), end; !unknown && entry != end;
       entry.increment(unknown)) {
    if (entry->path().extension() == ".pub") files.push_back(entry->path());
  }
  // Directory order is unspecified; sorting makes the first match and the first refusal
  // repeatable.
  std::sort(files.begin(), files.end());
  std::vector<TrustedKey> trusted;
  for (const fs::path& file : files) {
    const std::string name = host::Utf8OfPath(file);
    const Result<std::string> text = ReadSmallFile(name, MaxKeyFileSize);
    if (!text) return Refused("the trusted key " + name + " cannot be read: " + text.Reason());
    Result<MinisignKey> key = ReadMinisignKey(*text);
    if (!key) return Refused("the trusted key " + name + " is " + key.Reason());
    trusted.push_back({name, *key});
  }
  return trusted;
}
