#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "services/ports/PortLookup.h"

// A bench fixture that one unit after another is put on (kavflash --continuous), watched
// between runs with the probe exchange on the port of the runs. The unit just updated has
// been taken away once this many probes in a row at its speed went unanswered on a port
// that stayed open: one lost reply is line noise, two are no unit.
inline constexpr int ProbesUntilTakenAway = 2;

class Fixture {
 public:
  // `named` names the port as --port does, an adapter looked up among `present` at each
  // open; `onProblem` is told why the port cannot be watched while that may pass (once,
  // until the trouble changes).
  Fixture(std::string named, std::function<void(const std::string&)> onProblem,
          PresentPorts present = host::ListSerialPorts);

  // Returns once a unit answers. The speed where the last unit answered is probed most,
  // and every other round tries one of the other probe speeds in turn, so a unit of
  // another kind is found too. False at once, without telling, when the port has never
  // opened and cannot come to: it is no serial port at all. False too once `leave` says so,
  // asked before each round: the unit waited for is no longer wanted, and none is probed.
  bool WaitForUnit(const std::function<bool()>& leave = [] { return false; });
  // Returns once the unit whose run just ended is no longer on the fixture: it was heard
  // to be gone, or the unit answering is another one. `speed` is where it answers (0:
  // unknown, then the speed where the last unit was found); `versionLine` is what it said
  // it was at the end of its run (empty when it said nothing), and a unit that says
  // otherwise, or answers from its bootloader, was put on in its place.
  void WaitUntilTakenAway(std::int32_t speed, const std::string& versionLine);
  // The device the port was last looked up as, for the run of the unit found there.
  const std::string& Device() const { return device_; }

 private:
  // Opens the port for watching, trying again every second while its adapter is not
  // there or it cannot be opened; false when it never opened and the trouble lasts, or once
  // `leave` says so.
  bool Open(const std::function<bool()>& leave);
  // Opens the port again once its adapter is back, after it was pulled out; false as Open.
  bool KeepOpen(const std::function<bool()>& leave);
  std::int32_t NextOtherSpeed();

  std::string named_;
  std::function<void(const std::string&)> onProblem_;
  PresentPorts present_;
  std::string device_;
  std::int32_t knownSpeed_;
  std::uint32_t otherSpeed_ = 0;
  // Once the port has opened it is a serial port: whatever keeps it shut later (its
  // adapter unplugged, the node on its way) may pass.
  bool opened_ = false;
};
