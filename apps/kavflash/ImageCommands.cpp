/*
 * Checks an image file and shows what the check found, on stdout, as JSON or as one line of text.
 * A refusal goes to stderr through ExplainImageRefusal, which RunFlash shares, so stdout stays
 * empty for a refused image.
 */
#include "apps/kavflash/ImageCommands.h"

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "services/image/CheckedImage.h"
#include "services/runs/ExitCodes.h"
#include "services/text/Catalog.h"
#include "services/text/JsonText.h"
#include "services/text/ShownText.h"

void ExplainImageRefusal(const std::string& path, const std::string& reason) {
  std::cerr << "ファームウェアが読み込めません\n"
            << ShownText(path + ": " + Translated(reason)) << "\n";
}

int RunInfo(const std::string& path, bool json) {
  const Result<CheckedImage> image = CheckImage(path);
  if (!image) {
    ExplainImageRefusal(path, image.Reason());
    return ExitImageRefused;
  }
  if (json) {
    // An ordered_json writes its keys in the order given here, where a plain json object would
    // sort them.
    const nlohmann::ordered_json out = {{"model", image->model},
                                        {"name", image->modelName},
                                        {"base", image->base},
                                        {"length", image->length},
                                        {"highSpeed", image->highSpeed}};
    std::cout << JsonText(out) << "\n";
  } else {
    char base[16];
    // Pads to six hex digits: a base of 0x8000 shows as 0x008000. Eight digits with the prefix and
    // the end take 11 bytes, so 16 are enough.
    std::snprintf(base, sizeof base, "0x%06X", static_cast<unsigned>(image->base));
    std::cout << Localized("{1} (model code {2}), base {3}, {4} bytes, speed {5}",
                           {image->modelName, std::to_string(image->model), base,
                            std::to_string(image->length),
                            image->highSpeed ? Message("high") : Message("normal")})
              << "\n";
  }
  return ExitSuccess;
}
