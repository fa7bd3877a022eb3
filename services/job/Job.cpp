/*
 * Turns a job file into a CheckedJob, or into the first reason to refuse it. The manifest is read
 * once, and those same bytes are verified against the detached signature, parsed, and hashed for
 * the record, so a file changed in between cannot slip in. Parsing waits until the signature is
 * good, and the image is loaded only after the manifest's fields hold up. StampJob later copies
 * the job's identity into a unit's row.
 */
#include "services/job/Job.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "platform/host/Files.h"
#include "services/job/BenchTrust.h"
#include "services/job/Minisign.h"
#include "services/job/SmallFile.h"
#include "services/store/Sha256.h"

namespace fs = std::filesystem;

namespace {

// Limits in bytes, inclusive: a manifest of 65536 bytes is read, one of 65537 is refused before
// its signature is looked at.
constexpr std::size_t MaxManifestSize = 64 * 1024;
constexpr std::size_t MaxSignatureSize = 16 * 1024;

const std::uint8_t* BytesOf(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// The trusted key that made `signature`, or why there is none.
Result<MinisignKey> SigningKey(const MinisignSignature& signature, const std::string& folder) {
  Result<std::vector<TrustedKey>> keys = ReadTrustedKeys(folder);
  if (!keys) return Refused(keys.Reason());
  for (const TrustedKey& trusted : *keys) {
    // The id only selects a key; VerifyMinisign must still prove that this key made the signature.
    // When two files hold the same id, the first by name is used.
    if (trusted.key.id == signature.keyId) return trusted.key;
  }
  return Refused("it is signed by the key " + KeyIdText(signature.keyId) +
                 ", which this bench does not trust (" +
                 host::Utf8OfPath(host::PathOfUtf8(folder) / "trusted-keys") + ")");
}

std::string Worded(MinisignVerdict verdict) {
  switch (verdict) {
    case MinisignVerdict::Good:
      return "the signature is good";
    case MinisignVerdict::OtherKey:
      return "the signature was made by another key";
    case MinisignVerdict::OtherMessage:
      return "the signature does not match the manifest: the manifest was changed after "
             "signing, or the signature is another file's";
    case MinisignVerdict::CommentChanged:
      return "the signature's trusted comment was changed after signing";
    case MinisignVerdict::Unavailable:
      return "the signature cannot be verified: libsodium cannot be started";
  }
  return "unknown";
}

// The image file the manifest names, refused when it is not in the job's own folder, also
// through a link.
Result<std::string> ImageInFolder(const std::string& job, const std::string& image) {
  const fs::path folder = host::PathOfUtf8(job).parent_path();
  const fs::path path = folder / host::PathOfUtf8(image);
  std::error_code imageUnknown;
  std::error_code folderUnknown;
  // Links are resolved on both sides, so a job folder that is itself a link still matches. With
  // /jobs/a.kavjob and an image fw.bin linked to /tmp/fw.bin, the resolved parent is /tmp, not
  // /jobs, and the image is refused.
  const fs::path real = fs::weakly_canonical(path, imageUnknown);
  // A job named without a folder has an empty parent, so "." stands in for the current folder.
  const fs::path realFolder = fs::weakly_canonical(folder.empty() ? "." : folder, folderUnknown);
  if (imageUnknown || folderUnknown || real.parent_path() != realFolder) {
    return Refused("the manifest's \"image\" leads outside the job's folder");
  }
  return host::Utf8OfPath(path);
}

}  // namespace

Result<CheckedJob> CheckJob(const std::string& path, const std::string& trustFolder,
                            const std::string& imageCopy) {
  const Result<std::string> manifestText = ReadSmallFile(path, MaxManifestSize);
  if (!manifestText) return Refused("the job cannot be read: " + manifestText.Reason());
  const std::string signaturePath = path + ".minisig";
  const Result<std::string> signatureText = ReadSmallFile(signaturePath, MaxSignatureSize);
  if (!signatureText) {
    return Refused("the job has no signature " + signaturePath + ": " + signatureText.Reason());
  }
  const Result<MinisignSignature> signature = ReadMinisignSignature(*signatureText);
  if (!signature) return Refused(signaturePath + ": " + signature.Reason());
  const Result<MinisignKey> key = SigningKey(*signature, trustFolder);
  if (!key) return Refused(key.Reason());
  const MinisignVerdict verdict =
      VerifyMinisign(*signature, *key, {BytesOf(*manifestText), manifestText->size()});
  if (verdict != MinisignVerdict::Good) return Refused(Worded(verdict));
  Result<JobManifest> manifest = ReadJobManifest(*manifestText);
  if (!manifest) return Refused(manifest.Reason());
  // Compiled before the image is loaded, so a bad pattern refuses the job early.
  Result<UnitPattern> unitPattern = UnitPattern::Compile(manifest->unitPattern);
  if (!unitPattern) return Refused(unitPattern.Reason());
  Result<std::string> imagePath = ImageInFolder(path, manifest->image);
  if (!imagePath) return Refused(imagePath.Reason());
  // A copy is loaded in place of the manifest's image, yet the refusals and the finished job name
  // the manifest's file. The hash comparison below applies to either.
  Result<CheckedImage> image = CheckImage(imageCopy.empty() ? *imagePath : imageCopy);
  if (!image) return Refused("the image " + *imagePath + " is refused: " + image.Reason());
  if (image->sha256 != manifest->sha256) {
    return Refused("the image " + *imagePath +
                   " is not the one the job was signed with: its "
                   "SHA-256 is " +
                   image->sha256 + ", the manifest's " + manifest->sha256);
  }
  // This check needs the loaded image's length, so it has to follow CheckImage.
  if (manifest->unitSerialPlace) {
    if (const Result<> place = CheckSerialPlace(*manifest->unitSerialPlace, image->length);
        !place) {
      return Refused(place.Reason());
    }
  }
  image->file = *imagePath;
  return CheckedJob{path,
                    std::move(manifest).Value(),
                    Sha256Hex(BytesOf(*manifestText), manifestText->size()),
                    KeyIdText(signature->keyId),
                    signature->trustedComment,
                    std::move(image).Value(),
                    std::move(unitPattern).Value()};
}

bool IsJobFile(std::string_view path) {
  constexpr std::string_view Extension = ".kavjob";
  // The length is tested first so that stepping back 7 characters from the end stays inside the
  // path. Only the path's characters are lowered, as Extension is lower case already; the cast
  // keeps bytes from 0x80 up valid for tolower.
  return path.size() >= Extension.size() &&
         std::equal(
             Extension.begin(), Extension.end(), path.end() - Extension.size(),
             [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

void StampJob(UnitRecord& row, const CheckedJob& job) {
  // The recorded hash is the manifest's, not the image's. As the manifest holds the image's
  // SHA-256, it identifies both.
  row.jobName = job.manifest.name;
  row.jobSha256 = job.manifestSha256;
  row.jobKey = job.keyId;
}
