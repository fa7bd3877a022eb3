#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The bootloader's commands, for counting what each one needed, and the names that the
// run events and the records give them: one table, in the order of the kinds.
enum class TBootCommandKind { Erase, Restart, SetSpeed, WriteBuffer, WriteFlash };

struct TBootCommandName {
  TBootCommandKind kind;
  std::string_view name;
};

inline constexpr std::array<TBootCommandName, 5> BootCommandNames = {{
    {TBootCommandKind::Erase, "erase"},
    {TBootCommandKind::Restart, "restart"},
    {TBootCommandKind::SetSpeed, "setSpeed"},
    {TBootCommandKind::WriteBuffer, "writeBuffer"},
    {TBootCommandKind::WriteFlash, "writeFlash"},
}};

inline constexpr std::size_t BootCommandKinds = BootCommandNames.size();

// A count per command kind is kept at the kind's index.
constexpr std::size_t BootCommandIndex(TBootCommandKind kind) {
  return static_cast<std::size_t>(kind);
}

constexpr bool NamesFollowKinds() {
  for (std::size_t i = 0; i < BootCommandNames.size(); ++i) {
    if (BootCommandIndex(BootCommandNames[i].kind) != i) return false;
  }
  return true;
}
static_assert(NamesFollowKinds(), "each command kind's name sits at the kind's index");
