#include "apps/kavflash/ImageCommands.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/protocol/ModelName.h"
#include "core/update/CommState.h"
#include "services/runs/ExitCodes.h"
#include "services/station/ImageCheck.h"
#include "services/text/JsonText.h"
#include "services/text/ShownText.h"

namespace {

void ExplainRefusal(const std::string& path, const std::string& reason) {
  std::cerr << "ファームウェアが読み込めません\n" << ShownText(path + ": " + reason) << "\n";
}

}  // namespace

bool LoadImageOrExplain(const std::string& path) {
  const std::string refusal = LoadImageOrWhyNot(path);
  if (refusal.empty()) return true;
  ExplainRefusal(path, refusal);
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
    std::cout << JsonText(out) << "\n";
  } else {
    char base[16];
    std::snprintf(base, sizeof base, "0x%06X", static_cast<unsigned>(ImageBaseAddress));
    std::cout << ModelName(ImageModel) << " (model code " << ImageModel << "), base " << base
              << ", " << ImageLength << " bytes, speed " << (ImageHighSpeed ? "high" : "normal")
              << "\n";
  }
  return ExitSuccess;
}
