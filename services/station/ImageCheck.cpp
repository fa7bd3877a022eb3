#include "services/station/ImageCheck.h"

#include <cstdint>
#include <filesystem>

#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"
#include "platform/host/Files.h"

namespace {

// A header and the longest body: no image file is larger.
constexpr std::uintmax_t MaxImageFileSize = ImageHeaderSize + MaxImageLength;

}  // namespace

std::string LoadImageOrWhyNot(const std::string& path) {
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(host::PathOfUtf8(path), unknown);
  if (!unknown && size > MaxImageFileSize) {
    return "the file is " + std::to_string(size) + " bytes, larger than any image (" +
           std::to_string(MaxImageFileSize) + " bytes at most)";
  }
  ImageLoadError reason = ImageLoadError::None;
  std::string cause;
  if (LoadFirmwareImage(path, &reason, &cause)) return {};
  return DescribeImageLoadError(reason, cause);
}
