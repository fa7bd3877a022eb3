#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "apps/kavstation/ShiftView.h"
#include "apps/kavstation/StationTexts.h"
#include "apps/kavstation/Tile.h"

// A port the operator can choose: one of the machine's, or one named by its adapter or
// device.
struct PortChoice {
  std::string name;   // as the station's runs name it
  std::string label;  // what the list shows: shown text
  bool checked = false;
  bool operator==(const PortChoice&) const = default;
};

// Which controls can be used now.
struct StationControls {
  // The image, the ports and the mode can be changed: no station runs.
  bool choosing = true;
  bool canStart = false;
  bool canStop = false;
  bool continuous = false;
  // A unit already updated may be updated again on purpose (kavflash --again).
  bool again = false;
  // Production mode: the file dialog offers jobs alone.
  bool jobsOnly = false;
  // What the chosen file's box is called: an image's, or a job's.
  std::string imageLabel = station_texts::ImageLabel;
  bool operator==(const StationControls&) const = default;
};

// Where the keys go after a change (StationWindow::FocusTarget): 開始, the image's box, 停止,
// or the window itself while nothing can be used, so that a disabled control never holds it.
enum class StationFocus { Start, Image, Stop, Window };

// What a toolkit supplies to show kavstation's window: it makes the widgets, shows what it
// is given and forwards the operator's actions to StationWindow. Called on the GUI thread,
// except Post.
class StationScreen {
 public:
  virtual ~StationScreen() = default;
  virtual void ShowImage(const std::string& path, const std::string& about) = 0;
  virtual void ShowPorts(const std::vector<PortChoice>& ports) = 0;
  virtual void ShowControls(const StationControls& controls) = 0;
  // One tile per port of the station, in its order; none before the first start.
  virtual void ShowTiles(const std::vector<TileView>& tiles) = 0;
  // A line under the tiles: what the station or the window has to say.
  virtual void ShowNotice(const std::string& text) = 0;
  // The ports that need the operator, on one line (AttentionLine): shown over tiles that
  // scroll, where some are out of sight.
  virtual void ShowAttention(const std::string& text) = 0;
  // The day's units from the records, beside or under the tiles.
  virtual void ShowShift(const ShiftView& shift) = 0;
  // One line with the day's units: what keeps the records from the store or from the list
  // (a record server that cannot be reached, records that cannot be read); empty: nothing.
  virtual void ShowRecordsLine(const std::string& text) = 0;
  // The standard error box, modal.
  virtual void ShowError(const std::string& text) = 0;
  virtual void Focus(StationFocus focus) = 0;
  // Closes the window when the window's behaviour allows it.
  virtual void Close() = 0;
  // Runs `call` on the GUI thread, soon; from any thread.
  virtual void Post(std::function<void()> call) = 0;
  // Runs `call` on the GUI thread once `delay` has passed; from the GUI thread.
  virtual void Later(std::chrono::milliseconds delay, std::function<void()> call) = 0;
};
