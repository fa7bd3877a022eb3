#include "sim/device/SimOptions.h"

namespace sim {

std::string BootModelChars(int model) {
  const int tens = model / 10;
  const char tensChar = static_cast<char>(tens < 10 ? '0' + tens : 'A' + (tens - 10));
  return {tensChar, static_cast<char>('0' + model % 10)};
}

SimOptions SimOptions::ForModel(int model) {
  SimOptions options;
  const bool refined60 = model == 64 || model == 69;
  const std::string name = "KAV" + std::to_string(refined60 ? 60 : model);
  options.versionLine = name + " V1.00";
  options.newVersionLine = name + " V2.00";
  options.revisionLine = model == 64 ? "3.1" : model == 69 ? "3.0" : "2.50";
  options.bootModel = BootModelChars(model);
  return options;
}

}  // namespace sim
