#pragma once

#include <cstddef>
#include <string>

#include "apps/kavflash/console/OutputQueue.h"
#include "services/station/StationBoard.h"
#include "services/station/StationFace.h"

// A station on the command line: a table redrawn in place on a terminal, lines naming their
// port into a file or pipe, or the runs' events with their port as JSON.
class StationConsole final : public StationFace {
 public:
  enum class View { Table, Lines, Json };

  StationConsole(const StationBoard& board, TOutputQueue& out, View view)
      : board_(board), out_(out), view_(view) {}

  void Event(std::size_t port, const RunEvent& event, const std::string& plain) override;
  void Failure(const std::string& line) override;
  void Note(std::size_t port, const std::string& text) override;
  void Notice(const std::string& text) override;
  void StopRequested(int requests) override;
  bool Live() const override { return view_ == View::Table; }
  void Redraw() override;
  void Summary() override;

 private:
  // Shown text above the table, or on stderr.
  void Show(const std::string& shown);
  void Erase();
  void Draw();

  const StationBoard& board_;
  TOutputQueue& out_;
  const View view_;
  std::size_t drawn_ = 0;
};
