#pragma once

#include <string>
#include <string_view>

// Why a firmware image was refused; the wizard shows one message for all of them.
enum class ImageLoadError {
  None,
  CannotOpen,
  TooShort,
  WrongMagic,
  UnknownForm,
  ModelCodeZero,
  EndAddress,
  LengthOutOfBounds,
  TruncatedBody,
};

// Reads a .kav file into the image fields of the update state. True when the file
// was accepted. A refused file leaves the fields as far as the checks got; `reason`,
// when given, says why it was refused.
bool LoadFirmwareImage(const std::string& path, ImageLoadError* reason = nullptr);

// A short English phrase for a refusal reason.
std::string_view DescribeImageLoadError(ImageLoadError error);
