/*
 * Pairs each way a run can end with a row's outcome in one table, which the name lookups in both
 * directions and the list of names all walk.
 */
#include "services/runs/OutcomeNames.h"

#include <array>
#include <vector>

namespace {

constexpr std::array<std::pair<UpdateOutcome, UnitOutcome>, 3> RunOutcomes = {{
    {UpdateOutcome::Success, UnitOutcome::Success},
    {UpdateOutcome::Failed, UnitOutcome::Failed},
    {UpdateOutcome::Cancelled, UnitOutcome::Cancelled},
}};

}  // namespace

UnitOutcome UnitOutcomeOf(UpdateOutcome outcome) {
  for (const auto& [run, unit] : RunOutcomes) {
    if (run == outcome) return unit;
  }
  // An outcome absent from the table is taken as a failure, never as a success.
  return UnitOutcome::Failed;
}

std::string_view OutcomeName(UpdateOutcome outcome) {
  return UnitOutcomeName(UnitOutcomeOf(outcome));
}

std::optional<UpdateOutcome> OutcomeNamed(std::string_view name) {
  for (const auto& [run, unit] : RunOutcomes) {
    if (UnitOutcomeName(unit) == name) return run;
  }
  // Names of row outcomes outside the table, such as an interrupted unit's, end here as well.
  return std::nullopt;
}

std::string OutcomeList() {
  std::vector<UnitOutcome> outcomes;
  for (const auto& [run, unit] : RunOutcomes) outcomes.push_back(unit);
  return UnitOutcomeList(outcomes, ", ");
}
