#pragma once

#include <string>

#include "core/worker/RunResult.h"

// The error text of a unit that ended with another version than its job's.
inline constexpr char OtherVersionText[] = "更新後のバージョンが指定と異なります";

// A job's "versionAfter": a run that succeeded fails when the version line its unit read back
// is not `versionAfter` (UTF-8) exactly, naming both. An empty `versionAfter` holds nothing.
void HoldToVersionAfter(TRunResult& result, const std::string& versionAfter);
