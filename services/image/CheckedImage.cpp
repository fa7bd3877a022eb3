/*
 * Loads a firmware file into the shared update state and hands back a copy of its own with a hash.
 * CheckImage cleans the path, refuses a file that is too large, then retries the loader while
 * another program holds the file; LoadedImageAsChecked copies the result out.
 */
#include "services/image/CheckedImage.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/protocol/ModelName.h"
#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"
#include "platform/host/Files.h"
#include "services/store/Sha256.h"
#include "services/text/Catalog.h"

namespace {

// A header and the longest body: no image file is larger.
constexpr std::uintmax_t MaxImageFileSize = ImageHeaderSize + MaxImageLength;

// How long a held file is waited for, and how often it is tried meanwhile.
constexpr std::uint32_t HeldWaitMs = 1000;
constexpr std::uint32_t HeldRetryMs = 10;

}  // namespace

std::string UnquotedPath(std::string_view text) {
  // The length check keeps a lone quote from counting as both ends.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

void SleepFor(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

Result<CheckedImage> CheckImage(const std::string& quoted, const Pause& pause) {
  const std::string path = UnquotedPath(quoted);
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(host::PathOfUtf8(path), unknown);
  // A size that cannot be read is no refusal here; the loader then gives the reason.
  if (!unknown && size > MaxImageFileSize) {
    return Refused(Message("the file is {1} bytes, larger than any image ({2} bytes at most)",
                           {std::to_string(size), std::to_string(MaxImageFileSize)}));
  }
  for (std::uint32_t waited = 0;; waited += HeldRetryMs) {
    ImageLoadError reason = ImageLoadError::None;
    std::string cause;
    if (LoadFirmwareImage(path, &reason, &cause)) return LoadedImageAsChecked(path);
    // Counts the pauses asked for, not the time spent loading: 100 pauses of 10 ms, so 101 tries
    // at most.
    if (reason != ImageLoadError::HeldByAnotherProgram || waited >= HeldWaitMs) {
      return Refused(DescribeImageLoadError(reason, cause));
    }
    pause(HeldRetryMs);
  }
}

CheckedImage LoadedImageAsChecked(const std::string& file) {
  TLoadedImage loaded = CopyLoadedImage();
  CheckedImage image{file,          loaded.model,     ModelName(loaded.model), loaded.base,
                     loaded.length, loaded.highSpeed, std::move(loaded.file),  {}};
  // Hashes the bytes in their new place, since loaded.file has been moved from.
  image.sha256 = Sha256Hex(image.bytes.data(), image.bytes.size());
  return image;
}
