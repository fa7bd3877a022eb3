#pragma once

#include <cstddef>

// Where kavstation's window puts its parts, the same for every face: the choice and the day's
// units in a panel on the left, the tiles in a grid beside it, the notice line along the
// bottom. The tiles fill the width of their area, all of one size, in as few columns as let
// every tile show its whole lines; where nothing does, in as many as still let a tile be read,
// with as many lines as fit; where even the fewest lines do not fit, the grid scrolls.
// Lengths are pixels of the window's client area at `dpi` dots per inch.

struct LayoutBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int Right() const { return left + width; }
  int Bottom() const { return top + height; }
  bool operator==(const LayoutBox&) const = default;
};

// A tile's lines, in the order they are kept when fewer fit: its name and stop button, the
// status line, the progress with the time left (or the last outcome between units), the
// counts, the line trouble, the adapter.
enum class TileLine { Header, Status, Progress, Counts, Trouble, Adapter };
inline constexpr int TileLinesAll = 6;
inline constexpr int TileLinesLeast = 4;

struct StationLayout {
  LayoutBox panel;
  // The tiles' view; the grid inside it may be taller (Scrolls).
  LayoutBox tiles;
  LayoutBox notice;
  // Over the tiles' view when the grid scrolls: the ports that need the operator.
  LayoutBox attention;
  int columns = 1;
  int tileWidth = 0;
  int tileHeight = 0;
  // How many of a tile's lines show, from the first.
  int lines = TileLinesAll;
  // The height of the whole grid.
  int gridHeight = 0;
  int dpi = 96;

  bool Scrolls() const { return gridHeight > tiles.height; }
  // Tile `index` in the grid, from the grid's top left corner.
  LayoutBox Tile(std::size_t index) const;
  // Line `line` of a tile, from the tile's top left corner; nothing when it does not show.
  LayoutBox LineOf(TileLine line) const;
  // `length` at 96 dots per inch, at this layout's.
  int Scaled(int length) const;
};

// The smallest window (at 96 dots per inch) the layout is made for.
inline constexpr int LeastWindowWidth = 1024;
inline constexpr int LeastWindowHeight = 600;

// The layout of a client area of `width` by `height` at `dpi` with `tiles` tiles; a grid
// that scrolls leaves `scrollBar` pixels at the right of the tiles' view for its bar.
StationLayout LayOutStation(int width, int height, int dpi, std::size_t tiles, int scrollBar = 0);
