#include "apps/kavstation/StationLayout.h"

#include <algorithm>

namespace {

// At 96 dots per inch.
constexpr int Margin = 8;
constexpr int Gap = 4;
// The panel takes a third of the width, within these.
constexpr int PanelLeast = 280;
constexpr int PanelMost = 400;
constexpr int NoticeHeight = 18;
// A tile narrower than this cannot be read; one wider says no more.
constexpr int TileLeastWidth = 136;
constexpr int TileMostWidth = 400;
// A line of text, the header (as high as the stop button) and the tile's border inside.
constexpr int Line = 16;
constexpr int HeaderLine = 20;
constexpr int TilePadding = 6;

int Scale(int length, int dpi) { return (length * dpi + 48) / 96; }

int TileHeight(int lines, int dpi) {
  return Scale(TilePadding + HeaderLine + (lines - 1) * Line, dpi);
}

}  // namespace

int StationLayout::Scaled(int length) const { return Scale(length, dpi); }

LayoutBox StationLayout::Tile(std::size_t index) const {
  const int column = static_cast<int>(index) % columns;
  const int row = static_cast<int>(index) / columns;
  const int gap = Scaled(Gap);
  return {column * (tileWidth + gap), row * (tileHeight + gap), tileWidth, tileHeight};
}

LayoutBox StationLayout::LineOf(TileLine line) const {
  const int index = static_cast<int>(line);
  if (index >= lines) return {};
  const int inset = Scaled(TilePadding) / 2;
  const int width = tileWidth - 2 * inset;
  if (line == TileLine::Header) return {inset, inset, width, Scaled(HeaderLine)};
  return {inset, inset + Scaled(HeaderLine) + (index - 1) * Scaled(Line), width, Scaled(Line)};
}

StationLayout LayOutStation(int width, int height, int dpi, std::size_t tiles, int scrollBar) {
  StationLayout layout;
  layout.dpi = dpi;
  const int margin = Scale(Margin, dpi), gap = Scale(Gap, dpi);
  const int notice = Scale(NoticeHeight, dpi);
  const int panel = std::clamp(width / 3, Scale(PanelLeast, dpi), Scale(PanelMost, dpi));
  const int below = height - margin - notice;
  layout.panel = {margin, margin, panel, std::max(below - margin - gap, 0)};
  const int tilesLeft = layout.panel.Right() + margin;
  layout.tiles = {tilesLeft, margin, std::max(width - margin - tilesLeft, 0), layout.panel.height};
  layout.notice = {margin, below, std::max(width - 2 * margin, 0), notice};

  const int count = static_cast<int>(std::max<std::size_t>(tiles, 1));
  const auto widthOf = [&](int columns) {
    return (layout.tiles.width - (columns - 1) * gap) / columns;
  };
  const auto rowsOf = [&](int columns) { return (count + columns - 1) / columns; };
  // The lines a tile shows in `columns` columns, all its rows in view.
  const auto linesIn = [&](int columns) {
    const int rows = rowsOf(columns);
    const int each = (layout.tiles.height - (rows - 1) * gap) / rows;
    int lines = TileLinesAll;
    while (lines >= TileLinesLeast && TileHeight(lines, dpi) > each) --lines;
    return lines;
  };
  int most = 1;
  while (most < count && widthOf(most + 1) >= Scale(TileLeastWidth, dpi)) ++most;
  int fewest = 1;
  while (fewest < most && widthOf(fewest) > Scale(TileMostWidth, dpi)) ++fewest;
  // The fewest columns whose tiles show every line; else the most lines, in the fewest
  // columns that give them; else the fewest rows, scrolled.
  int columns = fewest;
  for (int c = fewest; c <= most; ++c) {
    if (linesIn(c) > linesIn(columns)) columns = c;
    if (linesIn(columns) == TileLinesAll) break;
  }
  const int lines = linesIn(columns);
  if (lines < TileLinesLeast) columns = most;
  layout.columns = columns;
  layout.lines = std::max(lines, TileLinesLeast);
  layout.tileWidth = widthOf(columns);
  if (lines < TileLinesLeast) {
    layout.tileWidth = (layout.tiles.width - scrollBar - (columns - 1) * gap) / columns;
  }
  layout.tileHeight = TileHeight(layout.lines, dpi);
  const int rows = rowsOf(columns);
  layout.gridHeight = tiles == 0 ? 0 : rows * layout.tileHeight + (rows - 1) * gap;
  if (layout.Scrolls()) {
    const int line = Scale(Line, dpi);
    layout.attention = {layout.tiles.left, layout.tiles.top, layout.tiles.width, line};
    layout.tiles.top += line + gap;
    layout.tiles.height -= line + gap;
  }
  return layout;
}
