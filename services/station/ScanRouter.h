#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "services/station/Station.h"
#include "services/station/StationFace.h"

// Scans taken at a station of several ports (kavflash's --ask-unit, kavstation's scan box), each a
// unit's serial for one port's run: "PORT=SERIAL" for the port of that name as --port gave it, else
// the serial for the first port waiting for one (in --port order), or for the next that asks. Once
// the scans end, every port waiting for one is stopped. A serial given to one port is not given to
// another while its unit is on it or after it was updated there, unless `again`: the runs' check of
// the records would not see a unit still in progress on the next port. Shows the station through
// `face`, and says which serial went to which port.
class ScanRouter final : public StationFace {
 public:
  ScanRouter(StationFace& face, std::vector<std::string> ports, bool again)
      : face_(face), ports_(ports), again_(again) {
    waiting_.assign(ports_.size(), false);
    ahead_.assign(ports_.size(), 0);
    given_.assign(ports_.size(), {});
  }
  // Where the serials go, before the station starts, and no more once it has ended: scans
  // read after that go nowhere.
  void Attach(Station& station);
  void Detach();

  // One scan as it was read; from any thread.
  void Take(const std::string& scan);
  // The end of the scans; from any thread.
  void End();

  void Event(std::size_t port, const RunEvent& event, const std::string& plain) override;
  void Failure(const std::string& line) override { face_.Failure(line); }
  void Note(std::size_t port, const std::string& text) override { face_.Note(port, text); }
  void Notice(const std::string& text) override { face_.Notice(text); }
  void StopRequested(int requests) override { face_.StopRequested(requests); }
  bool Live() const override { return face_.Live(); }
  void Redraw() override { face_.Redraw(); }
  void Summary() override { face_.Summary(); }

 private:
  // Gives the scans kept to the ports waiting; with the lock held.
  void Dispatch();
  void Give(std::size_t port, const std::string& serial);

  StationFace& face_;
  const std::vector<std::string> ports_;
  Station* station_ = nullptr;
  std::mutex mutex_;
  std::vector<bool> waiting_;
  // Serials given to a port by name before it asked: its next asks are answered already.
  std::vector<int> ahead_;
  std::deque<std::string> kept_;
  bool ended_ = false;
  const bool again_;
  // The serials given, in lower case, by the port each went to last; a serial that its run
  // refused, or whose unit did not succeed there, is free to go to another.
  std::vector<std::string> given_;
  std::set<std::string> taken_;
};
