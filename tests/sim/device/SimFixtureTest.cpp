// Units on a bench fixture, one after another, on the hand-moved clock: when a unit is
// taken away, what an empty fixture does with the host's bytes, and that the next unit
// is a fresh one.

#include "sim/device/SimFixture.h"

#include <gtest/gtest.h>

#include "UpdateModeCode.h"
#include "tests/sim/device/SimTestHost.h"

using sim::FixtureOptions;
using sim::SimEvent;
using sim::SimEventKind;

namespace {

// Microseconds. The fixture and the host's clock both start here, so the first unit's placement
// can be checked against it.
constexpr std::uint64_t Start = 1'000'000;

struct Removal {
  std::uint32_t unit;
  std::uint32_t blocksWritten;
};

class SimFixtureTest : public ::testing::Test {
 protected:
  void Make(FixtureOptions options) {
    host = std::make_unique<BasicSimTestHost<sim::SimFixture>>(sim::SimOptions{}, options, Start);
    host->now = Start;
    // The handler is set after the fixture is built, yet the tests expect the first placement,
    // stamped Start, to reach it. The units' other events are dropped, so an index into
    // fixtureEvents counts placements and removals alone.
    host->device.SetEventHandler([this](const SimEvent& event) {
      if (event.kind == SimEventKind::UnitPlaced || event.kind == SimEventKind::UnitRemoved) {
        fixtureEvents.push_back(event);
      }
    });
    // The counter is copied during the call because the fixture gives no unit once the removal is
    // done.
    host->device.SetRemovalHandler([this](std::uint32_t unit, const sim::SimDevice& device) {
      removals.push_back({unit, device.Counters().blocksWritten});
    });
  }

  // A whole update of one block, ending when the application has started again.
  void Update() {
    // A failed ASSERT in here leaves only this helper, and the calling test runs on. The waits
    // cover the two restarts: 300 ms into the bootloader, 500 ms back into the application.
    host->Send(std::string(UpdateModeCode) + "\r");
    host->Wait(300ms);
    ASSERT_EQ(host->Ask("\r"), "*BOOTE60\r");
    ASSERT_EQ(host->Ask(Frame("EF")), Ack);
    // The byte 'k' is 107, and 256 of them sum to 27392, or 0x6B00, so the checksum byte of this
    // frame is 0.
    ASSERT_EQ(host->Ask(WriteBufferFrame(std::string(256, 'k'))), Ack);
    ASSERT_EQ(host->Ask(WriteFlashFrame(0)), Ack);
    ASSERT_EQ(host->Ask(Frame("RE")), Ack);
    host->Wait(500ms);
    ASSERT_EQ(host->Ask("VERSION\r"), "KAV60 V2.00\r");
  }

  std::unique_ptr<BasicSimTestHost<sim::SimFixture>> host;
  std::vector<SimEvent> fixtureEvents;
  std::vector<Removal> removals;
};

// These times are in milliseconds while the clock counts microseconds, so the tests expect 200'000
// and 500'000.
FixtureOptions Units(std::uint32_t units) {
  FixtureOptions options;
  options.units = units;
  options.removeAfterMs = 200;
  options.absentMs = 500;
  return options;
}

TEST_F(SimFixtureTest, AnUpdatedUnitIsTakenAwayAndAFreshOneFollowsAfterTheAbsence) {
  Make(Units(2));
  ASSERT_EQ(host->Ask("VERSION\r"), "KAV60 V1.00\r");
  Update();
  // The removal delay is counted from this moment, when Update returns.
  const std::uint64_t restartedAt = host->now;

  // Ask does not move the clock, so the waits add up exactly: 199 + 1 ms reaches the removal, and
  // 499 + 1 ms after it the next placement.
  host->Wait(199ms);
  EXPECT_EQ(host->Ask("\r"), "OK\r") << "still on before its time";
  host->Wait(1ms);
  EXPECT_EQ(host->Ask("\r"), "") << "taken away";
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].unit, 1u);
  EXPECT_EQ(removals[0].blocksWritten, 1u);
  EXPECT_EQ(host->device.Unit(), nullptr);

  host->Wait(499ms);
  EXPECT_EQ(host->Ask("\r"), "") << "the fixture is still empty";
  host->Wait(1ms);
  EXPECT_EQ(host->Ask("VERSION\r"), "KAV60 V1.00\r") << "a fresh unit";
  EXPECT_EQ(host->device.UnitNumber(), 2u);
  ASSERT_NE(host->device.Unit(), nullptr);
  EXPECT_EQ(host->device.Unit()->Counters().blocksWritten, 0u);

  ASSERT_EQ(fixtureEvents.size(), 3u);
  EXPECT_EQ(fixtureEvents[0].kind, SimEventKind::UnitPlaced);
  EXPECT_EQ(fixtureEvents[0].at, Start);
  EXPECT_EQ(fixtureEvents[1].kind, SimEventKind::UnitRemoved);
  EXPECT_EQ(fixtureEvents[1].value, 1u);
  EXPECT_EQ(fixtureEvents[1].text, "updated");
  EXPECT_EQ(fixtureEvents[1].at, restartedAt + 200'000);
  EXPECT_EQ(fixtureEvents[2].kind, SimEventKind::UnitPlaced);
  EXPECT_EQ(fixtureEvents[2].value, 2u);
  EXPECT_EQ(fixtureEvents[2].at, fixtureEvents[1].at + 500'000);
}

// Each change happens at its own time even when the host asks only much later.
TEST_F(SimFixtureTest, ChangesFoundLateKeepTheirTimes) {
  Make(Units(3));
  Update();
  // The removal falls due after 200 ms and the placement after 700 ms, with no call to the fixture
  // in between. The single request that follows has to carry out both, in order.
  host->Wait(10s);
  EXPECT_EQ(host->Ask("VERSION\r"), "KAV60 V1.00\r");
  EXPECT_EQ(host->device.UnitNumber(), 2u);
  ASSERT_EQ(fixtureEvents.size(), 3u);
  EXPECT_EQ(fixtureEvents[2].at - fixtureEvents[1].at, 500'000u);
}

TEST_F(SimFixtureTest, AfterTheLastUnitTheFixtureStaysEmpty) {
  Make(Units(1));
  Update();
  // One second passes both the removal at 200 ms and the 700 ms mark at which another unit would
  // have come.
  EXPECT_EQ(host->Listen(1s), "");
  EXPECT_EQ(host->device.Unit(), nullptr);
  EXPECT_EQ(host->device.NextChangeTime(host->now), std::nullopt);
  host->Wait(60s);
  EXPECT_EQ(host->Ask("\r"), "");
  EXPECT_EQ(host->device.Unit(), nullptr);
  EXPECT_EQ(removals.size(), 1u);
}

TEST_F(SimFixtureTest, WithoutARemovalTimeAnUpdatedUnitStays) {
  FixtureOptions options = Units(2);
  // With no value set, even a written block starts no removal, although a second unit is still to
  // come.
  options.removeAfterMs.reset();
  Make(options);
  Update();
  host->Wait(60s);
  EXPECT_EQ(host->Ask("VERSION\r"), "KAV60 V2.00\r");
  EXPECT_TRUE(removals.empty());
}

// A restart alone is not an update: the unit must have had a block written first.
TEST_F(SimFixtureTest, ARestartWithoutWrittenBlocksLeavesTheUnitOn) {
  Make(Units(2));
  host->Send(std::string(UpdateModeCode) + "\r");
  host->Wait(300ms);
  ASSERT_EQ(host->Ask(Frame("RE")), Ack);
  host->Wait(500ms);
  // The version reads V2.00 here too, so it is no sign that a block was written.
  ASSERT_EQ(host->Ask("VERSION\r"), "KAV60 V2.00\r");
  host->Wait(10s);
  EXPECT_EQ(host->Ask("\r"), "OK\r");
  // No removal is planned at all, rather than one that is merely late.
  EXPECT_EQ(host->device.NextChangeTime(host->now), std::nullopt);
}

TEST_F(SimFixtureTest, ARemovalOnRequestTakesAnUnupdatedUnitAway) {
  Make(Units(2));
  host->Wait(1s);
  host->device.RemoveNow(host->now, "on request");
  EXPECT_EQ(host->Ask("\r"), "");
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0].blocksWritten, 0u);
  EXPECT_EQ(fixtureEvents.back().text, "on request");
  // The clock has not moved since RemoveNow, so the whole absence of 500 ms is still ahead.
  EXPECT_EQ(host->device.NextChangeTime(host->now), host->now + 500'000);
  host->device.RemoveNow(host->now, "on request");
  EXPECT_EQ(removals.size(), 1u) << "nothing to take from an empty fixture";
  host->Wait(500ms);
  EXPECT_EQ(host->Ask("\r"), "OK\r");
}

// What the host sends to an empty fixture reaches no unit, not even the next one.
TEST_F(SimFixtureTest, BytesSentToAnEmptyFixtureAreLost) {
  Make(Units(2));
  host->device.RemoveNow(host->now, "on request");
  // The missing CR matters: had these bytes been kept, the CR sent to the next unit would complete
  // a version request and bring back the version text.
  host->Send("VERSION");
  host->Wait(500ms);
  EXPECT_EQ(host->Ask("\r"), "OK\r") << "a lone CR to the new unit, not a version request";
}

TEST_F(SimFixtureTest, ABreakHeldWhileAUnitArrivesKeepsItDeaf) {
  Make(Units(2));
  host->device.RemoveNow(host->now, "on request");
  // The break begins with no unit present, so the fixture has to remember the state of the line
  // and apply it to the unit that arrives.
  host->device.Break(host->now, true);
  host->Wait(500ms);
  EXPECT_EQ(host->Ask("\r"), "");
  host->device.Break(host->now, false);
  EXPECT_EQ(host->Ask("\r"), "OK\r");
}

TEST(SimFixtureEvents, NameTheUnitInTheLog) {
  // The event's value is printed as the unit number, and an empty text leaves its field out.
  EXPECT_EQ(sim::EventToJson({5, SimEventKind::UnitPlaced, "", 2}),
            R"({"t":5,"event":"placed","unit":2})");
  EXPECT_EQ(sim::EventToJson({7, SimEventKind::UnitRemoved, "updated", 2}),
            R"({"t":7,"event":"removed","text":"updated","unit":2})");
}

}  // namespace
