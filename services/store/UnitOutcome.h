#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

// Every way a unit's row can stand, and its name in the store, in JSON and on the command
// line. A run ends in one of the first three; its row is in progress until then, and stays
// interrupted when its program was killed before.
enum class UnitOutcome { Success, Failed, Cancelled, Interrupted, InProgress };

// In the order a list of them shows them.
inline constexpr std::array<std::pair<UnitOutcome, std::string_view>, 5> UnitOutcomeNames = {{
    {UnitOutcome::Success, "success"},
    {UnitOutcome::Failed, "failed"},
    {UnitOutcome::Cancelled, "cancelled"},
    {UnitOutcome::Interrupted, "interrupted"},
    {UnitOutcome::InProgress, "in progress"},
}};

inline constexpr std::array<UnitOutcome, UnitOutcomeNames.size()> AllUnitOutcomes = [] {
  std::array<UnitOutcome, UnitOutcomeNames.size()> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = UnitOutcomeNames[i].first;
  return all;
}();

constexpr std::string_view UnitOutcomeName(UnitOutcome outcome) {
  for (const auto& [named, name] : UnitOutcomeNames) {
    if (named == outcome) return name;
  }
  return {};
}

// The outcome of that name; nothing for any other text.
constexpr std::optional<UnitOutcome> UnitOutcomeNamed(std::string_view name) {
  for (const auto& [outcome, named] : UnitOutcomeNames) {
    if (named == name) return outcome;
  }
  return std::nullopt;
}

// The outcomes' names for a person, a name with a space in quotes, `last` before the last:
// "success, failed or cancelled".
inline std::string UnitOutcomeList(std::span<const UnitOutcome> outcomes, std::string_view last) {
  std::string list;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const std::string_view name = UnitOutcomeName(outcomes[i]);
    if (i > 0) list += i + 1 == outcomes.size() ? last : ", ";
    list += name.find(' ') == std::string_view::npos ? std::string(name)
                                                     : "\"" + std::string(name) + "\"";
  }
  return list;
}
