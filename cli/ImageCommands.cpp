/*
 * Loads a firmware image for the command line and prints a summary of it. LoadImageOrExplain tests
 * the file's size, then has LoadFirmwareImage read it; a refusal is explained on stderr and
 * returned as false. The loaded image is shared state, the Image... variables, so RunInfo reads
 * them only after a load has returned true.
 */
#include "cli/ImageCommands.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "host/Files.h"
#include "protocol/ModelName.h"
#include "runs/Outcome.h"
#include "text/JsonText.h"
#include "text/ShownText.h"
#include "update/CommState.h"
#include "update/FirmwareImage.h"

namespace {

// A header and the longest body: no image file is larger. The loader reads no further
// than the body and would take the start of anything bigger, a disk image say, for one.
constexpr std::uintmax_t MaxImageFileSize = ImageHeaderSize + MaxImageLength;

void ExplainRefusal(const std::string& path, const std::string& reason) {
  std::cerr << "ファームウェアが読み込めません\n" << ShownText(path + ": " + reason) << "\n";
}

}  // namespace

bool LoadImageOrExplain(const std::string& path) {
  std::error_code unknown;
  const std::uintmax_t size = std::filesystem::file_size(host::PathOfUtf8(path), unknown);
  // When the size cannot be read, file_size returns the largest uintmax_t, so without the test of
  // `unknown` a missing file would be called too large. It goes on to the loader instead, which
  // reports the cause.
  if (!unknown && size > MaxImageFileSize) {
    ExplainRefusal(path, "the file is " + std::to_string(size) + " bytes, larger than any image (" +
                             std::to_string(MaxImageFileSize) + " bytes at most)");
    return false;
  }
  ImageLoadError reason = ImageLoadError::None;
  std::string cause;
  if (LoadFirmwareImage(path, &reason, &cause)) return true;
  ExplainRefusal(path, DescribeImageLoadError(reason, cause));
  return false;
}

int RunInfo(const std::string& path, bool json) {
  if (!LoadImageOrExplain(path)) return ExitImageRefused;
  if (json) {
    // The ordered type keeps the keys as written here; the base is a decimal number, unlike the
    // hexadecimal text below.
    const nlohmann::ordered_json out = {{"model", ImageModel},
                                        {"name", ModelName(ImageModel)},
                                        {"base", ImageBaseAddress},
                                        {"length", ImageLength},
                                        {"highSpeed", ImageHighSpeed}};
    std::cout << JsonText(out) << "\n";
  } else {
    // A base of 0x8000 prints as 0x008000; eight digits at most, with the prefix and terminator,
    // fit.
    char base[16];
    std::snprintf(base, sizeof base, "0x%06X", static_cast<unsigned>(ImageBaseAddress));
    std::cout << ModelName(ImageModel) << " (model code " << ImageModel << "), base " << base
              << ", " << ImageLength << " bytes, speed " << (ImageHighSpeed ? "high" : "normal")
              << "\n";
  }
  return ExitSuccess;
}
