#include "core/protocol/Presence.h"

#include <algorithm>

#include "core/serial/ComPort.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

struct PresenceCase {
  const char* name;
  sim::SimOptions unit;
  std::int32_t speed;
  bool answers;
};
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

sim::SimOptions With(void (*change)(sim::SimOptions&)) {
  sim::SimOptions options;
  change(options);
  return options;
}

class PresenceTable : public SimulatedLineTest,
                      public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(PresenceTable, OneProbeAtTheGivenSpeed) {
  UseDevice(GetParam().unit);
  OpenPort();
  ComTimeout = 4321;
  EXPECT_EQ(UnitAnswersAt(GetParam().speed), GetParam().answers);
  EXPECT_EQ(Writes(), std::vector<std::vector<std::uint8_t>>{Bytes("\r")});
  EXPECT_EQ(ComTimeout, 4321u);
  // The probe waits for its reply only briefly; what is left of a reply does not reach
  // the next exchange; the port's own read timeout is back at the end.
  const std::vector<testsupport::PortCall>& calls = port.Calls();
  const auto write = std::find_if(calls.begin(), calls.end(), [](const testsupport::PortCall& c) {
    return c.kind == testsupport::PortCallKind::Write;
  });
  ASSERT_NE(write, calls.end());
  EXPECT_LE(calls.back().end - write->end, 100u + 50u);
  EXPECT_TRUE(std::any_of(write, calls.end(), [](const testsupport::PortCall& c) {
    return c.kind == testsupport::PortCallKind::Purge;
  }));
  EXPECT_EQ(calls.back().kind, testsupport::PortCallKind::SetTimeouts);
  EXPECT_EQ(calls.back().timeouts.ReadTotalTimeoutConstant, 1000u);
}

const PresenceCase kUnits[] = {
    {"ApplicationAt19200", {}, 19200, true},
    {"ApplicationAt57600", With([](sim::SimOptions& o) { o.appBaud = 57600; }), 57600, true},
    {"ApplicationAtAnotherSpeed", With([](sim::SimOptions& o) { o.appBaud = 57600; }), 19200,
     false},
    {"Bootloader", With([](sim::SimOptions& o) { o.startInBootloader = true; }), 19200, true},
    {"EmptyFixture", With([](sim::SimOptions& o) { o.silent = true; }), 19200, false},
};
INSTANTIATE_TEST_SUITE_P(Units, PresenceTable, ::testing::ValuesIn(kUnits), CaseName());

}  // namespace
