#include "apps/kavflash/console/StationConsole.h"

#include <iostream>

#include "platform/host/Console.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

// Lines kept shorter than the terminal, so that none wraps and the table can be redrawn in
// place.
std::size_t Columns() { return host::TerminalColumns() - 1; }

}  // namespace

void StationConsole::Event(std::size_t port, const RunEvent& event, const std::string& plain) {
  if (view_ == View::Json) {
    out_.Text(EventLine(event, board_.Ports()[port].name));
  } else if (view_ == View::Lines && !plain.empty()) {
    out_.Text(plain + "\n");
  }
}

void StationConsole::Failure(const std::string& line) {
  // In its place among the port lines, or as a notice.
  if (view_ == View::Lines) {
    out_.Text(line + "\n");
  } else {
    Show(line);
  }
}

void StationConsole::Note(std::size_t port, const std::string& text) {
  if (!text.empty()) Show(ShownText(board_.Ports()[port].name + ": " + Translated(text)));
}

void StationConsole::Notice(const std::string& text) { Show(ShownText(Translated(text))); }

void StationConsole::StopRequested(int requests) {
  Notice(requests == 1 ? Message("Cancelling every port's run; press Ctrl-C again to stop at once.")
                       : Message("Stopping every port's run at once."));
}

void StationConsole::Show(const std::string& shown) {
  if (view_ != View::Table) {
    std::cerr << shown << std::endl;
    return;
  }
  Erase();
  out_.Text(CutToWidth(shown, Columns()) + "\n");
  Draw();
}

void StationConsole::Redraw() {
  if (!Live()) return;
  Erase();
  Draw();
}

void StationConsole::Summary() {
  if (view_ == View::Json) {
    out_.Text(EventLine(board_.Summary()));
    return;
  }
  std::string text = "\n";
  for (const std::string& line : board_.SummaryLines()) text += line + "\n";
  out_.Text(text);
}

void StationConsole::Erase() {
  // Up over the table drawn last, clearing each line.
  std::string text;
  for (std::size_t i = 0; i < drawn_; ++i) text += "\x1b[1A\x1b[2K";
  text += "\r";
  out_.Text(text);
  drawn_ = 0;
}

void StationConsole::Draw() {
  std::string text;
  const std::vector<std::string> lines = board_.Table(Columns());
  for (const std::string& line : lines) text += line + "\n";
  out_.Text(text);
  drawn_ = lines.size();
}
