#pragma once

#include <string>
#include <vector>

#include "services/job/Minisign.h"
#include "services/result/Result.h"

// What a bench trusts, kept where only its administrator may write: the folder that
// KAVFLASH_CONFIG_DIR names, or the system's (/etc/kavflash, %ProgramData%\kavflash).
std::string BenchTrustFolder();

// A file "production" in `folder` turns production mode on: only signed jobs are flashed.
bool ProductionMode(const std::string& folder);
// The same, for the bench's own folder.
bool ProductionMode();
// Why production mode refuses a bare image.
std::string BareImageInProduction();

// A key the bench trusts, and the file it came from.
struct TrustedKey {
  std::string file;
  MinisignKey key;
};

// Every trusted-keys/*.pub of `folder`, in the order of their names; none when there is no
// such folder. A .pub file that cannot be read as a minisign key is refused, named.
Result<std::vector<TrustedKey>> ReadTrustedKeys(const std::string& folder);
