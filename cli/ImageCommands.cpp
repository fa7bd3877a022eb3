#include "cli/ImageCommands.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "cli/Outcome.h"
#include "cli/TerminalText.h"
#include "protocol/ModelName.h"
#include "update/CommState.h"
#include "update/FirmwareImage.h"

bool LoadImageOrExplain(const std::string& path) {
  ImageLoadError reason = ImageLoadError::None;
  if (LoadFirmwareImage(path, &reason)) return true;
  std::cerr << "ファームウェアが読み込めません\n"
            << ShownText(path) << ": " << DescribeImageLoadError(reason) << "\n";
  return false;
}

int RunInfo(const std::string& path, bool json) {
  if (!LoadImageOrExplain(path)) return ExitImageRefused;
  if (json) {
    const nlohmann::ordered_json out = {{"model", ImageModel},
                                        {"name", ModelName(ImageModel)},
                                        {"base", ImageBaseAddress},
                                        {"length", ImageLength},
                                        {"highSpeed", ImageHighSpeed}};
    std::cout << out.dump() << "\n";
  } else {
    char base[16];
    std::snprintf(base, sizeof base, "0x%06X", static_cast<unsigned>(ImageBaseAddress));
    std::cout << ModelName(ImageModel) << " (model code " << ImageModel << "), base " << base
              << ", " << ImageLength << " bytes, speed " << (ImageHighSpeed ? "high" : "normal")
              << "\n";
  }
  return ExitSuccess;
}
