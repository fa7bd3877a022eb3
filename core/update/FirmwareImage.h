#pragma once

#include <string>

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
