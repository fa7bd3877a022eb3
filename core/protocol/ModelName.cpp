/*
 * Builds display names, folding both refined model-60 codes into one.
 */
#include "core/protocol/ModelName.h"

std::string ModelName(std::int32_t model) {
  if (model == 64 || model == 69) return "KAV60";
  return "KAV" + std::to_string(model);
}
