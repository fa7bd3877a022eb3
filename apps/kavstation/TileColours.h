#pragma once

#include <cstdint>
#include <optional>

#include "apps/kavstation/Tile.h"

// The colours of a tile's outcome, as 0xRRGGBB, the same in every face.
struct ToneColours {
  std::uint32_t background;
  std::uint32_t text;
};

// A waiting tile has the window's own colours.
constexpr std::optional<ToneColours> ColoursOf(TileTone tone) {
  switch (tone) {
    case TileTone::Busy:
      return ToneColours{0xfff4c2, 0x000000};
    case TileTone::Succeeded:
      return ToneColours{0x2e7d32, 0xffffff};
    case TileTone::Failed:
      return ToneColours{0xc62828, 0xffffff};
    case TileTone::Cancelled:
      return ToneColours{0x757575, 0xffffff};
    case TileTone::Scan:
      return ToneColours{0xbbdefb, 0x0d47a1};
    case TileTone::Waiting:
      break;
  }
  return std::nullopt;
}

// The line-trouble flag's text.
inline constexpr std::uint32_t TroubleColour = 0xc62828;
