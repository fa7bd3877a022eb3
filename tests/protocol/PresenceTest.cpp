/*
 * Runs UnitAnswers against simulated units, one table row per kind of unit, and counts the
 * carriage returns that went out as probes. The probe must also leave ComTimeout as it found it
 * and finish with a purge.
 */
#include "protocol/Presence.h"

#include "serial/ComPort.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

struct PresenceCase {
  const char* name;
  sim::SimOptions unit;
  bool answers;
  std::size_t probes;  // CRs on the wire
};
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

sim::SimOptions With(void (*change)(sim::SimOptions&)) {
  sim::SimOptions options;
  change(options);
  return options;
}

class PresenceTable : public SimulatedLineTest,
                      public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceTable, OneProbePerSpeedUntilAnswered) {
  UseDevice(GetParam().unit);
  OpenPort();
  // Differs from the default of 5000, so a probe that reset the timeout and did not restore this
  // value would show.
  ComTimeout = 4321;
  EXPECT_EQ(UnitAnswers(), GetParam().answers);
  EXPECT_EQ(OnWire("\r"), GetParam().probes);
  EXPECT_EQ(ComTimeout, 4321u);
  // What is left of a reply does not reach the next exchange.
  EXPECT_EQ(port.Calls().back().kind, platform::PortCallKind::Purge);
}

// The unit at 57600 is found on the third probe; a silent one uses up all four.
const PresenceCase kUnits[] = {
    {"ApplicationAt19200", {}, true, 1},
    {"ApplicationAt57600", With([](sim::SimOptions& o) { o.appBaud = 57600; }), true, 3},
    {"Bootloader", With([](sim::SimOptions& o) { o.startInBootloader = true; }), true, 1},
    {"EmptyFixture", With([](sim::SimOptions& o) { o.silent = true; }), false, 4},
};
INSTANTIATE_TEST_SUITE_P(Units, PresenceTable, ::testing::ValuesIn(kUnits), CaseName());

}  // namespace
