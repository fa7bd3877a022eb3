#pragma once

#include <cstdint>
#include <string>

// The display name of a model code: "KAV" and the code, except that the two codes of a
// refined model-60 device (64 and 69) show as "KAV60".
std::string ModelName(std::int32_t model);
