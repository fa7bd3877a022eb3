#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "services/station/ScanOutlet.h"
#include "services/station/StationFace.h"

// What a station's scans come to, which each program says in its own words (ScanWords).
enum class ScanSaid {
  // The serial went to the port.
  Given,
  // The serial is not given to the port: another port of the station has it, or updated it.
  GivenElsewhere,
  // The serial was taken back from the port; with no port, a scan kept for the next port.
  TakenBack,
  // The serial is not taken back from the port: its unit is being written.
  BeingWritten,
  // The port holds no serial to take back; with no port, no scan is kept.
  NothingToTakeBack,
};
// The words of a program for what a scan came to: `serial` and `port` as they came (either
// may be empty where ScanSaid says so).
using ScanWords =
    std::function<std::string(ScanSaid said, const std::string& serial, const std::string& port)>;

// What a port holds of the scans: the serial given to it last, and whether it can still be
// taken back (TakeBack): its unit's writing has not begun.
struct ScanHold {
  std::string serial;
  bool takeBack = false;
  bool operator==(const ScanHold&) const = default;
};

// Scans taken at a station of several ports (kavflash's --ask-unit, kavstation's scan box), each a
// unit's serial for one port's run: "PORT=SERIAL" for the port of that name as --port gave it,
// kept here until that port asks, else the serial for the first port waiting for one (in --port
// order), or for the next that asks. "PORT=" takes back the serial given to PORT last, "=" alone
// the scan kept last for the next port. Once the scans end, every port waiting for one is
// stopped. A serial given to one port is not given to another while its unit is on it or after
// it was updated there, unless `again`: the runs' check of the records would not see a unit still
// in progress on the next port. Shows the station through `face`, and says what became of each
// scan in `words`. What a run holds is what its events say: a serial taken back from a run is
// free once the run says "withdrawn", and stays given when the run starts writing it instead.
class ScanRouter final : public StationFace {
 public:
  ScanRouter(StationFace& face, std::vector<std::string> ports, bool again, ScanWords words);
  // Where the serials go, before the station starts, and no more once it has ended: scans
  // read after that go nowhere.
  void Attach(ScanOutlet& station);
  void Detach();

  // One scan as it was read; from any thread.
  void Take(const std::string& scan);
  // Takes back the serial given to port `port` last, as "PORT=" does; from any thread.
  void TakeBack(std::size_t port);
  // The end of the scans; from any thread.
  void End();
  // What port `port` holds now; from any thread.
  ScanHold Holds(std::size_t port);

  void Event(std::size_t port, const RunEvent& event, const std::string& plain) override;
  void Failure(const std::string& line) override { face_.Failure(line); }
  void Note(std::size_t port, const std::string& text) override { face_.Note(port, text); }
  void Notice(const std::string& text) override { face_.Notice(text); }
  void StopRequested(int requests) override { face_.StopRequested(requests); }
  bool Live() const override { return face_.Live(); }
  void Redraw() override { face_.Redraw(); }
  void Summary() override { face_.Summary(); }

 private:
  // What a port's run holds, as its events told it.
  struct Port {
    // Asking for a serial, given none yet.
    bool waiting = false;
    // Named for the port before it asked: given as it asks, in turn.
    std::deque<std::string> ahead;
    // Given to its run, until the run says what became of it.
    std::string given;
    // The run began writing the unit of `given`.
    bool writing = false;
    // The run was asked for `given` back and has not answered.
    bool withdrawing = false;
  };
  // With the lock held: what is said is said once it is let go, so that a face that asks
  // Holds as it shows a notice finds it free.
  void TakeBackLocked(std::size_t port);
  void Dispatch();
  // Whether `serial` may go to `port`: no other port has it, unless again.
  bool Claim(const std::string& serial, std::size_t port);
  void Give(std::size_t port, const std::string& serial);
  // Gives it without saying so.
  void Hand(std::size_t port, const std::string& serial);
  // The serial is free for another port: its run refused it, gave it back or failed its unit.
  void Free(const std::string& serial);
  void Say(ScanSaid said, const std::string& serial, const std::string& port);
  // Gives the station what was said, with `attached_` held and the lock let go.
  void SaySaid();

  StationFace& face_;
  const std::vector<std::string> names_;
  const bool again_;
  const ScanWords words_;
  // Held while the station is told what was said, which it may show at once through a face
  // that asks Holds; the station is not let go meanwhile.
  std::mutex attached_;
  ScanOutlet* station_ = nullptr;
  std::mutex mutex_;
  std::vector<Port> ports_;
  // Scans for the next port that asks.
  std::deque<std::string> kept_;
  bool ended_ = false;
  // Every serial given, in lower case, while it is not free.
  std::set<std::string> taken_;
  std::vector<std::string> said_;
};
