#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a firmware image was refused; the wizard shows one message for all of them.
enum class ImageLoadError {
  None,
  CannotOpen,
  // Cannot be opened since another program holds it: perhaps for a moment only.
  HeldByAnotherProgram,
  TooShort,
  WrongMagic,
  UnknownForm,
  ModelCodeZero,
  EndAddress,
  LengthOutOfBounds,
  TruncatedBody,
  ReadError,
};

// Reads a .kav file into the image fields of the update state. True when the file
// was accepted. A refused file leaves the fields as far as the checks got; `reason`,
// when given, says why it was refused, and `cause` the system's words for a file that
// could not be opened or read.
bool LoadFirmwareImage(const std::string& path, ImageLoadError* reason = nullptr,
                       std::string* cause = nullptr);

// A short English phrase for a refusal reason, with the system's `cause` where there is one.
std::string DescribeImageLoadError(ImageLoadError error, const std::string& cause = {});

// The image that the update state holds, copied out as one value for the programs above
// the core: the fields the loader filled and the file as it held them, header and body.
struct TLoadedImage {
  std::int32_t model = 0;
  std::uint32_t base = 0;
  std::uint32_t length = 0;
  bool highSpeed = false;
  std::vector<std::uint8_t> file;
};

TLoadedImage CopyLoadedImage();
