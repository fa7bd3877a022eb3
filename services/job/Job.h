#pragma once

#include <string>
#include <string_view>

#include "services/image/CheckedImage.h"
#include "services/job/JobManifest.h"
#include "services/result/Result.h"
#include "services/store/UnitRecord.h"
#include "services/units/UnitPattern.h"

// A job as it was checked: signed by a key the bench trusts, and its image the one it names.
// Nothing of a job is used before both checks have passed.
struct CheckedJob {
  std::string file;  // as named
  JobManifest manifest;
  std::string manifestSha256;  // of the manifest's bytes as they were verified
  std::string keyId;           // as minisign prints it
  std::string trustedComment;
  // Loaded once: these bytes were hashed, and they are what the runs write.
  CheckedImage image;
  // The manifest's "unitPattern", ready to match.
  UnitPattern unitPattern = {};
};

// Checks the job at `path` against the keys in `trustFolder` (BenchTrustFolder()): its
// signature `path`.minisig, its manifest, then its image, whose loaded bytes must have the
// manifest's SHA-256. `imageCopy`, when not empty, is the file to load in place of the
// manifest's image: a station's private copy for one port, held to the same SHA-256.
Result<CheckedJob> CheckJob(const std::string& path, const std::string& trustFolder,
                            const std::string& imageCopy = {});

// Whether `path` names a job (NAME.kavjob, the extension in any case) rather than an image.
bool IsJobFile(std::string_view path);

// The job a unit's row was run from, into the fields that say so.
void StampJob(UnitRecord& row, const CheckedJob& job);
