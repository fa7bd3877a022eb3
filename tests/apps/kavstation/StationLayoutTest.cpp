// Where kavstation's window puts its panel, tiles and notice, for the sizes and dots per inch
// of a line's screens: the columns and lines of its tiles, and whether they scroll.
#include "apps/kavstation/StationLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  int width, height, dpi;
  std::size_t tiles;
  int columns, lines;
  bool scrolls;
};

// Client areas: a window of the screen's size less its title bar, frame and task bar.
const Case Cases[] = {
    {"16 at 1024 x 600", 1024, 560, 96, 16, 4, 6, false},
    {"16 at 1366 x 768", 1366, 700, 96, 16, 3, 6, false},
    {"16 at 1366 x 768, 144 dpi", 1366, 640, 144, 16, 4, 5, false},
    // Qt's logical pixels at a scale of 1.5.
    {"16 at 1366 x 768, scaled by 1.5", 911, 427, 96, 16, 4, 5, false},
    {"16 at 1280 x 720", 1280, 650, 96, 16, 4, 6, false},
    {"24 at 1366 x 768: narrower tiles", 1366, 700, 96, 24, 4, 6, false},
    {"42 at 1366 x 768: fewer lines", 1366, 700, 96, 42, 6, 5, false},
    {"48 at 1366 x 768: the fewest lines", 1366, 700, 96, 48, 6, 4, false},
    {"64 at 1024 x 600: scrolled", 1024, 560, 96, 64, 4, 4, true},
    {"3 at 1366 x 768: in one row", 1366, 700, 96, 3, 3, 6, false},
    {"1 at 1366 x 768", 1366, 700, 96, 1, 1, 6, false},
    {"none yet", 1366, 700, 96, 0, 1, 6, false},
};

TEST(StationLayoutTest, TilesFillTheWindowInColumnsAndLinesThatFit) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.what);
    const int bar = 17;
    const StationLayout layout = LayOutStation(c.width, c.height, c.dpi, c.tiles, bar);
    EXPECT_EQ(layout.columns, c.columns);
    EXPECT_EQ(layout.lines, c.lines);
    EXPECT_EQ(layout.Scrolls(), c.scrolls);
    // Every part inside the client area, none over another.
    for (const LayoutBox& box : {layout.panel, layout.tiles, layout.notice}) {
      EXPECT_GE(box.left, 0);
      EXPECT_GE(box.top, 0);
      EXPECT_LE(box.Right(), c.width);
      EXPECT_LE(box.Bottom(), c.height);
    }
    EXPECT_LE(layout.panel.Right(), layout.tiles.left);
    EXPECT_LE(layout.tiles.Bottom(), layout.notice.top);
    // The line of the ports that need the operator over a grid that scrolls, and only there.
    if (c.scrolls) {
      EXPECT_EQ(layout.attention.left, layout.tiles.left);
      EXPECT_GT(layout.attention.height, 0);
      EXPECT_LE(layout.attention.Bottom(), layout.tiles.top);
      EXPECT_GE(layout.attention.top, layout.panel.top);
    } else {
      EXPECT_EQ(layout.attention, LayoutBox{});
    }
    EXPECT_GE(layout.tileWidth, layout.Scaled(136));
    // Of one size, in rows and columns, the last column at the area's right edge.
    for (std::size_t i = 0; i < c.tiles; ++i) {
      const LayoutBox tile = layout.Tile(i);
      const LayoutBox first = layout.Tile(i / layout.columns * layout.columns);
      const LayoutBox above = layout.Tile(i % layout.columns);
      EXPECT_EQ(tile.width, layout.tileWidth) << i;
      EXPECT_EQ(tile.height, layout.tileHeight) << i;
      EXPECT_EQ(tile.top, first.top) << i;
      EXPECT_EQ(tile.left, above.left) << i;
      // A grid that scrolls leaves room for its bar.
      const int right = layout.tiles.width - (c.scrolls ? bar : 0);
      EXPECT_LE(tile.Right(), right) << i;
      if (i % layout.columns == static_cast<std::size_t>(layout.columns) - 1) {
        EXPECT_GE(tile.Right(), right - layout.columns) << i;
      }
      if (!c.scrolls) {
        EXPECT_LE(tile.Bottom(), layout.tiles.height) << i;
      }
    }
    // A tile's lines inside it, one under the other.
    int bottom = 0;
    for (int line = 0; line < layout.lines; ++line) {
      const LayoutBox box = layout.LineOf(static_cast<TileLine>(line));
      EXPECT_GE(box.top, bottom) << line;
      EXPECT_LE(box.Bottom(), layout.tileHeight) << line;
      EXPECT_LE(box.Right(), layout.tileWidth) << line;
      bottom = box.Bottom();
    }
    for (int line = layout.lines; line < TileLinesAll; ++line) {
      EXPECT_EQ(layout.LineOf(static_cast<TileLine>(line)), LayoutBox{}) << line;
    }
  }
}

// A tile is as wide as 136 pixels at least (scaled): a width one short of 6 columns of 136
// keeps 5.
TEST(StationLayoutTest, ATileIsNeverNarrowerThanItCanBeRead) {
  // The tiles' width is the window's less 8 + (8 + panel + 8), the panel 400 from 1200 up.
  const int sixOf136 = 6 * 136 + 5 * 4 + 8 + 8 + 400 + 8;
  for (const auto& [width, columns] : {std::pair{sixOf136 - 1, 5}, std::pair{sixOf136, 6}}) {
    SCOPED_TRACE(width);
    const StationLayout layout = LayOutStation(width, 300, 96, 40);
    EXPECT_EQ(layout.columns, columns);
  }
}

// Whole lines at 96 dpi: 6 + 20 + 16 per line after the first.
TEST(StationLayoutTest, ATilesHeightIsItsLines) {
  for (const auto& [dpi, height] : {std::pair{96, 106}, std::pair{144, 159}}) {
    SCOPED_TRACE(dpi);
    const StationLayout layout = LayOutStation(2000, 2000, dpi, 2);
    EXPECT_EQ(layout.lines, TileLinesAll);
    EXPECT_EQ(layout.tileHeight, height);
  }
}

}  // namespace
