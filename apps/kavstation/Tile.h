#pragma once

#include <string>
#include <vector>

#include "services/runs/UnitTally.h"
#include "services/station/StationBoard.h"

// What a port's tile says of the last unit, as a colour: nothing yet or waiting, busy,
// updated, failed, cancelled; or waiting for its unit's serial to be scanned.
enum class TileTone { Waiting, Busy, Succeeded, Failed, Cancelled, Scan };

// One port's tile, every text ready to show (outside text through ShownText).
struct TileView {
  std::string name;
  // The serial of the unit the port holds: beside the name, which gives way to it.
  std::string serial;
  std::string adapter;
  // The run's status line, or what a fixture waits for.
  std::string status;
  // 0 to 100 while programming, else -1.
  int percent = -1;
  std::string timeLeft;
  // The last unit's outcome in words.
  std::string outcome;
  TileTone tone = TileTone::Waiting;
  // Units updated, failed and cancelled on this port.
  std::string counts;
  // Set when the port's line needs many more retries than the others'.
  std::string trouble;
  bool inUnit = false;
  bool ended = false;
  int units = 0;
  // Whether the tile's stop button can be pressed: the window decides.
  bool stoppable = false;
  // Whether the tile shows its take-back button: the serial it holds can still be taken back.
  bool takeBack = false;
  bool operator==(const TileView&) const = default;
};

// The tone after a port's units went from `before` to `now`: the kind of unit counted last,
// or `last` when none was.
TileTone ToneAfter(const UnitTally& before, const UnitTally& now, TileTone last);

// The outcome line of a tile waiting for its unit's serial.
inline constexpr char ScanWanted[] = "スキャン待ち";

// A port's unit as its scans left it: the serial it holds, or that it waits for one; whether
// its serial can still be taken back.
struct TileUnit {
  std::string serial;
  bool wantsScan = false;
  bool takeBack = false;
};

// What the tile of `port` shows; `adapter` is its adapter's description, already shown text.
// The serial of its unit follows the port's name, which heads the tile.
TileView TileOf(const StationBoard::Port& port, const std::string& adapter, TileTone last,
                bool lineTrouble, const TileUnit& unit = {});

// Every text of `tile` whole, one a line: what its tooltip shows of a tile whose lines are cut
// short or do not all show.
std::string TileTip(const TileView& tile);

// The ports whose tiles need the operator (a failed unit, line trouble), summed up on one line
// for a grid too long to see at once; empty when none does.
std::string AttentionLine(const std::vector<TileView>& tiles);
