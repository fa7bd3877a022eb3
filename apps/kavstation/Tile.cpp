/*
 * Turns a port's state on the station board into its tile's texts and tone, then tiles into a
 * tooltip and one line naming the ports to check. Nothing is remembered here between calls, so the
 * caller carries the last unit's tone from ToneAfter into TileOf.
 */
#include "apps/kavstation/Tile.h"

#include <cstdio>

#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

// If several counts rose between the two tallies, failure outranks cancellation, which outranks
// success.
TileTone ToneAfter(const UnitTally& before, const UnitTally& now, TileTone last) {
  if (now.failed > before.failed) return TileTone::Failed;
  if (now.cancelled > before.cancelled) return TileTone::Cancelled;
  if (now.succeeded > before.succeeded) return TileTone::Succeeded;
  return last;
}

TileView TileOf(const StationBoard::Port& port, const std::string& adapter, TileTone last,
                bool lineTrouble, const TileUnit& unit) {
  TileView tile;
  tile.name = ShownText(port.name);
  tile.adapter = adapter;
  // The runs tell their reasons in English, as their records keep them.
  tile.status = ShownText(Translated(port.stage));
  tile.inUnit = port.inUnit;
  tile.ended = port.ended;
  tile.units = port.units.Units();
  if (port.inUnit) {
    tile.tone = TileTone::Busy;
    tile.percent = port.percent >= 0 ? port.percent : -1;
    if (port.percent >= 0 && port.secondsLeft >= 0) {
      // Rounds to the nearest second: 89.6 becomes 90, shown as 1:30.
      const int seconds = static_cast<int>(port.secondsLeft + 0.5);
      char left[32];
      std::snprintf(left, sizeof left, "残り %d:%02d", seconds / 60, seconds % 60);
      tile.timeLeft = left;
    }
  } else {
    tile.outcome = ShownText(port.outcome);
    // The last unit's tone lasts only while the port still has an outcome to tell.
    tile.tone = port.outcome.empty() ? TileTone::Waiting : last;
  }
  char counts[96];
  // Short enough to show whole in the narrowest tile the layout makes.
  std::snprintf(counts, sizeof counts, "更新 %d  失敗 %d  中断 %d", port.units.succeeded,
                port.units.failed, port.units.cancelled);
  tile.counts = counts;
  tile.serial = ShownText(unit.serial);
  tile.takeBack = unit.takeBack;
  // Must follow the branches above: a wanted scan replaces whatever tone and outcome they chose.
  if (unit.wantsScan) {
    tile.tone = TileTone::Scan;
    tile.outcome = ScanWanted;
  }
  if (lineTrouble) tile.trouble = "再送が多い回線です。ケーブルとアダプタを確認してください。";
  return tile;
}

std::string TileTip(const TileView& tile) {
  std::string tip = tile.name + (tile.serial.empty() ? "" : "  " + tile.serial);
  for (const std::string* text :
       {&tile.adapter, &tile.status, &tile.timeLeft, &tile.outcome, &tile.counts, &tile.trouble}) {
    if (!text->empty()) tip += (tip.empty() ? "" : "\n") + *text;
  }
  return tip;
}

std::string AttentionLine(const std::vector<TileView>& tiles) {
  std::string names;
  for (const TileView& tile : tiles) {
    // Line trouble names a port whatever its tone; a failed one without it drops out once its tile
    // turns Busy or Scan.
    if (tile.tone == TileTone::Failed || !tile.trouble.empty()) {
      names += (names.empty() ? "" : ", ") + tile.name;
    }
  }
  return names.empty() ? "" : "確認が必要なポート: " + names;
}
