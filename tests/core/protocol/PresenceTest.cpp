/*
 * Checks how the program learns whether a unit answers on the serial line and, on request, what it
 * calls itself. One fixture runs two tests over the same table of simulated units: the bare probe,
 * and the probe with a version query. Each opens the port, gives the global deadline a marker
 * value, makes the call, and then judges the bytes written and the calls the port recorded.
 */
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
  Answerer who;
  // What it says it is when asked: only an application is.
  const char* versionLine;
};
void PrintTo(const PresenceCase& c, std::ostream* os) { *os << c.name; }

// A lambda without captures converts to this function pointer, so a table row can change one
// option and keep the other defaults.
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
  // An odd value, so the check below shows that the caller's own deadline survives the probe.
  ComTimeout = 4321;
  EXPECT_EQ(UnitAnswersAt(GetParam().speed), GetParam().who != Answerer::Nobody);
  EXPECT_EQ(Writes(), std::vector<std::vector<std::uint8_t>>{Bytes("\r")});
  EXPECT_EQ(ComTimeout, 4321u);
  // The probe waits for its reply only briefly; what is left of a reply does not reach
  // the next exchange; the port's own read timeout is back at the end.
  const std::vector<testsupport::PortCall>& calls = port.Calls();
  const auto write = std::find_if(calls.begin(), calls.end(), [](const testsupport::PortCall& c) {
    return c.kind == testsupport::PortCallKind::Write;
  });
  ASSERT_NE(write, calls.end());
  // The span runs from the end of the write to the end of the last call, clean-up included, and
  // may be at most 150 ms.
  EXPECT_LE(calls.back().end - write->end, 100u + 50u);
  // The search starts at the write, so a purge made before the probe does not count.
  EXPECT_TRUE(std::any_of(write, calls.end(), [](const testsupport::PortCall& c) {
    return c.kind == testsupport::PortCallKind::Purge;
  }));
  EXPECT_EQ(calls.back().kind, testsupport::PortCallKind::SetTimeouts);
  EXPECT_EQ(calls.back().timeouts.ReadTotalTimeoutConstant, 1000u);
}

TEST_P(PresenceTable, AnApplicationIsAskedWhatItIs) {
  const PresenceCase& c = GetParam();
  UseDevice(c.unit);
  OpenPort();
  ComTimeout = 4321;
  const UnitAnswer answer = UnitAnswerAt(c.speed, true);
  EXPECT_EQ(answer.who, c.who);
  EXPECT_EQ(answer.versionLine, c.versionLine);
  std::vector<std::vector<std::uint8_t>> expected{Bytes("\r")};
  // A bootloader or a silent line gets no second request, so the single CR stays the whole
  // traffic.
  if (c.who == Answerer::Application) expected.push_back(Bytes("VERSION\r"));
  EXPECT_EQ(Writes(), expected);
  EXPECT_EQ(ComTimeout, 4321u);
  EXPECT_EQ(port.Calls().back().kind, testsupport::PortCallKind::SetTimeouts);
  EXPECT_EQ(port.Calls().back().timeouts.ReadTotalTimeoutConstant, 1000u);
  // Not asked, it is not.
  port.ClearCalls();
  EXPECT_EQ(UnitAnswerAt(c.speed, false).versionLine, "");
  EXPECT_EQ(Writes(), std::vector<std::vector<std::uint8_t>>{Bytes("\r")});
}

const PresenceCase kUnits[] = {
    {"ApplicationAt19200", {}, 19200, Answerer::Application, "KAV60 V1.00"},
    {"ApplicationAt57600", With([](sim::SimOptions& o) { o.appBaud = 57600; }), 57600,
     Answerer::Application, "KAV60 V1.00"},
    {"ApplicationAtAnotherSpeed", With([](sim::SimOptions& o) { o.appBaud = 57600; }), 19200,
     Answerer::Nobody, ""},
    {"ApplicationWithoutAVersionLine", With([](sim::SimOptions& o) { o.versionLine = "ERROR"; }),
     19200, Answerer::Application, ""},
    {"Bootloader", With([](sim::SimOptions& o) { o.startInBootloader = true; }), 19200,
     Answerer::Bootloader, ""},
    {"EmptyFixture", With([](sim::SimOptions& o) { o.silent = true; }), 19200, Answerer::Nobody,
     ""},
};
INSTANTIATE_TEST_SUITE_P(Units, PresenceTable, ::testing::ValuesIn(kUnits), CaseName());

}  // namespace
