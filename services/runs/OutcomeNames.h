#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/worker/Completion.h"
#include "services/store/UnitOutcome.h"

// The name of the outcome a unit's row takes.
std::string_view OutcomeName(UpdateOutcome outcome);
// The outcome of that name; nothing for any other text, a row's own outcomes included.
std::optional<UpdateOutcome> OutcomeNamed(std::string_view name);
// "success, failed, cancelled".
std::string OutcomeList();
// The outcome of the row of a unit whose run ended as `outcome`.
UnitOutcome UnitOutcomeOf(UpdateOutcome outcome);
