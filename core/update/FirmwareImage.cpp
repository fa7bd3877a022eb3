/*
 * Checks an image file and loads it into the global image fields, which CopyLoadedImage gathers
 * into one value. LoadFirmwareImage opens and closes the file, while LoadOpenImage checks the
 * header's form, model code, end address and length before it reads the body, and stops at the
 * first failure. ImageHeader is written last, so it matches the other fields only after a load
 * that succeeded.
 */
#include "core/update/FirmwareImage.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/update/CommState.h"
#include "core/update/ModelCode.h"
#include "platform/os/ImageFile.h"

namespace {

constexpr std::uint32_t MinImageLength = 1024;
constexpr std::uint32_t RequiredEndAddress = 0xFA000;
constexpr std::int32_t LegacyModelCode = 50;

// Checks the file behind an open handle and fills the image fields as far as it gets.
ImageLoadError LoadOpenImage(os::FileHandle file, std::string& cause) {
  std::array<std::uint8_t, ImageHeaderSize> header{};
  // A short count without a cause means that the file ended early; with a cause, that the system
  // failed to read it.
  if (os::ReadFileBytes(file, header.data(), ImageHeaderSize, &cause) < ImageHeaderSize) {
    return cause.empty() ? ImageLoadError::TooShort : ImageLoadError::ReadError;
  }
  if (std::memcmp(header.data(), "KAV", 3) != 0) return ImageLoadError::WrongMagic;

  // Byte 7 tells the two forms apart, so they cannot both match: "KAVFIRM" and a zero byte is the
  // legacy form, while "KAV12FIM" is a typed one for model 12.
  const std::uint8_t typeLetter = header[7];
  const bool legacy = std::memcmp(header.data() + 3, "FIRM", 4) == 0 && typeLetter == 0;
  const bool typed =
      std::memcmp(header.data() + 5, "FI", 2) == 0 && (typeLetter == 'M' || typeLetter == 'm');
  if (legacy) ImageModel = LegacyModelCode;
  if (typed) {
    ImageModel = DecodeModelCode(header[3], header[4]);
    ImageHighSpeed = typeLetter == 'm';
  }
  if (!legacy && !typed) return ImageLoadError::UnknownForm;
  if (ImageModel == 0) return ImageLoadError::ModelCodeZero;

  // Little-endian. Each byte is widened before its shift, so the top byte cannot run into the sign
  // bit of an int.
  ImageLength =
      static_cast<std::uint32_t>(header[12]) | static_cast<std::uint32_t>(header[13]) << 8 |
      static_cast<std::uint32_t>(header[14]) << 16 | static_cast<std::uint32_t>(header[15]) << 24;
  // The header gives only bits 8 to 23, so the base is a multiple of 256. Bytes 0x40 and 0x00 mean
  // 0x4000, and a body of 0xF6000 bytes then ends at 0xFA000.
  ImageBaseAddress =
      static_cast<std::uint32_t>(header[10]) << 8 | static_cast<std::uint32_t>(header[11]) << 16;

  if (!ImageHighSpeed && ImageBaseAddress + ImageLength != RequiredEndAddress) {
    return ImageLoadError::EndAddress;
  }
  // Has to come before the body is read, since it keeps the read inside ImageData. It also refuses
  // a huge length whose sum with the base wrapped round to the required end address.
  if (ImageLength > MaxImageLength || ImageLength < MinImageLength) {
    return ImageLoadError::LengthOutOfBounds;
  }
  if (os::ReadFileBytes(file, ImageData.data(), ImageLength, &cause) != ImageLength) {
    return cause.empty() ? ImageLoadError::TruncatedBody : ImageLoadError::ReadError;
  }
  ImageHeader = header;
  return ImageLoadError::None;
}

}  // namespace

bool LoadFirmwareImage(const std::string& path, ImageLoadError* reason, std::string* cause) {
  ImageHighSpeed = false;
  ImageModel = 0;

  ImageLoadError result = ImageLoadError::CannotOpen;
  std::string why;
  const os::FileHandle file = os::OpenFileExclusive(path, &why);
  if (file != os::InvalidFileHandle) {
    result = LoadOpenImage(file, why);
    os::CloseFile(file);
  } else if (why == os::HeldByAnotherProgram) {
    result = ImageLoadError::HeldByAnotherProgram;
  }
  if (reason != nullptr) *reason = result;
  if (cause != nullptr) *cause = result == ImageLoadError::None ? std::string() : why;
  return result == ImageLoadError::None;
}

std::string DescribeImageLoadError(ImageLoadError error, const std::string& cause) {
  const std::string because = cause.empty() ? std::string() : ": " + cause;
  switch (error) {
    case ImageLoadError::None:
      return "accepted";
    case ImageLoadError::CannotOpen:
    case ImageLoadError::HeldByAnotherProgram:
      return "the file cannot be opened" + because;
    case ImageLoadError::TooShort:
      return "the file is shorter than the 16-byte header";
    case ImageLoadError::WrongMagic:
      return "the file does not begin with \"KAV\"";
    case ImageLoadError::UnknownForm:
      return "the header is of no known form";
    case ImageLoadError::ModelCodeZero:
      return "the header's model code is 0";
    case ImageLoadError::EndAddress:
      return "the body does not end at flash address 0xFA000";
    case ImageLoadError::LengthOutOfBounds:
      return "the body length is outside 1024 to 1048577 bytes";
    case ImageLoadError::TruncatedBody:
      return "the file holds fewer body bytes than the header says";
    case ImageLoadError::ReadError:
      return "the file cannot be read" + because;
  }
  return "unknown";
}

// Needs a successful load before it: a refused file can leave an ImageLength larger than the
// buffer, which the copy would run past.
TLoadedImage CopyLoadedImage() {
  std::vector<std::uint8_t> file(ImageHeader.begin(), ImageHeader.end());
  file.insert(file.end(), ImageData.begin(), ImageData.begin() + ImageLength);
  return {ImageModel, ImageBaseAddress, ImageLength, ImageHighSpeed, std::move(file)};
}
