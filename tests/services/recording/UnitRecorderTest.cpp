// A unit's record from the events of its run: written when it starts, completed at its
// result, and never left open when its run ends without one.

#include "services/recording/UnitRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono;

// sys_days is midnight UTC, so T0 reads 2026-12-17T22:16:58.123Z. The start and end times expected
// below are counted from it.
const system_clock::time_point T0 = sys_days{2026y / December / 17} + 22h + 16min + 58s + 123ms;

// What the recorder is given once and copies into each unit's row. The first test also builds its
// expected row from this, so a shared field that got lost would show there.
UnitRecord Shared() {
  UnitRecord shared;
  shared.host = "bench-3";
  shared.pid = 4242;
  shared.programVersion = "1.9";
  shared.imageFile = "fw/kav60.kav";
  shared.imageSize = 65552;
  shared.imageSha256 = std::string(64, 'a');
  shared.imageType = "normal";
  shared.imageModel = "KAV60";
  shared.imageBase = "0x010000";
  return shared;
}

// The devices as this system names them (on Windows in capitals).
host::SerialPortInfo Adapter() {
  host::SerialPortInfo info;
  // The name goes through DeviceOf because the adapter is found by comparing devices, and the
  // expected rows use the same form.
  info.device = host::DeviceOf("/dev/ttyUSB2");
  info.vendorId = "0403";
  info.productId = "6001";
  info.serialNumber = "FT4AB12";
  info.location = "1-2.3";
  return info;
}

// Feeds events to a recorder under a clock the test moves by hand. The recorder's callback appends
// each row it writes to puts, so an index in puts is the order of writing, and an unexpected extra
// write changes the size.
class UnitRecorderTest : public ::testing::Test {
 protected:
  // Both clocks move on together, unless a test sets the wall clock.
  void Pass(milliseconds time) {
    now.wall += time;
    now.steady += time;
  }
  void Take(const std::string& port, const RunEvent& event) { recorder.Take(port, event, now); }

  // Declared before the recorder, so it is built first and destroyed last; the callback refers to
  // it for as long as the recorder lives.
  std::vector<UnitRecord> puts;
  UnitRecorder recorder{[this](const UnitRecord& row) { puts.push_back(row); }, Shared(),
                        [] { return std::vector{Adapter()}; }};
  // The steady clock's start is arbitrary, as only differences of it count. It is unrelated to the
  // wall time, so mixing up the two clocks would give absurd durations.
  EventTime now{T0, steady_clock::time_point{} + 1000h};
};

// The missed acknowledgements are a list here but one number in the row: 0 + 1 + 0 + 2 + 1 = 4.
ResultEvent Success() {
  ResultEvent result;
  result.outcome = UpdateOutcome::Success;
  result.versionBefore = "KAV60 V1.00";
  result.version = "KAV60 V2.00";
  result.model = "KAV60";
  result.blocks = 256;
  result.lineTrouble.probeTries = 3;
  result.lineTrouble.blocksResent = 2;
  result.lineTrouble.missedAcks = {0, 1, 0, 2, 1};
  return result;
}

// One expected row is carried through the whole run and changed only where an event should change
// it. Comparing whole rows therefore also shows that nothing else moved.
TEST_F(UnitRecorderTest, AUnitIsWrittenInProgressAtItsStartAndCompletedAtItsResult) {
  Take("serial=FT4AB12", StartEvent{"/dev/ttyUSB2"});
  ASSERT_EQ(puts.size(), 1u);
  UnitRecord expected = Shared();
  // The recorder makes the id itself, so it is taken over from the first row; its form, 32
  // lowercase hex digits, is checked separately below.
  expected.id = puts[0].id;
  expected.startedAt = "2026-12-17T22:16:58.123Z";
  expected.port = "serial=FT4AB12";
  expected.device = host::DeviceOf("/dev/ttyUSB2");
  expected.usbVendor = "0403";
  expected.usbProduct = "6001";
  expected.usbSerial = "FT4AB12";
  expected.usbLocation = "1-2.3";
  expected.outcome = "in progress";
  EXPECT_EQ(puts[0], expected);
  EXPECT_EQ(expected.id.size(), 32u);
  EXPECT_EQ(expected.id.find_first_not_of("0123456789abcdef"), std::string::npos);

  Pass(1000ms);
  // A status with neither model nor version has nothing new for the row and writes none; the next
  // one brings the model and makes the second write.
  Take("serial=FT4AB12", StatusEvent{"KAV60を検出中です...", "", ""});
  Take("serial=FT4AB12", StatusEvent{"ブートローダに接続しています...", "KAV60", ""});
  ASSERT_EQ(puts.size(), 2u) << "the model is written as soon as it is known";
  expected.model = "KAV60";
  expected.durationMs = 1000;
  EXPECT_EQ(puts[1], expected);
  Take("serial=FT4AB12",
       StatusEvent{"KAV60にファームウェアを書き込み中です...", "KAV60", "", "KAV60 V1.00"});
  ASSERT_EQ(puts.size(), 3u) << "so is the version line";
  expected.versionBefore = "KAV60 V1.00";
  EXPECT_EQ(puts[2], expected);
  Take("serial=FT4AB12",
       StatusEvent{"KAV60にファームウェアを書き込み中です...", "KAV60", "", "KAV60 V1.00"});
  EXPECT_EQ(puts.size(), 3u) << "each once";
  // With the earlier 1000 ms this makes 12345 ms, and 22:16:58.123 plus 12.345 s is the end time
  // 22:17:10.468.
  Pass(11345ms);
  Take("serial=FT4AB12", Success());
  ASSERT_EQ(puts.size(), 4u);
  expected.endedAt = "2026-12-17T22:17:10.468Z";
  expected.model = "KAV60";
  expected.versionBefore = "KAV60 V1.00";
  expected.versionAfter = "KAV60 V2.00";
  expected.outcome = "success";
  expected.blocks = 256;
  expected.blocksResent = 2;
  expected.probeTries = 3;
  expected.missedAcks = 4;
  expected.durationMs = 12345;
  EXPECT_EQ(puts[3], expected);
}

TEST_F(UnitRecorderTest, TimesComeFromTheEventsAndDurationsFromTheMonotonicClock) {
  Take("A", StartEvent{"/dev/ttyUSB0"});
  // The wall clock is set back an hour during the unit; the unit still took 7 s.
  now.wall -= 1h;
  // The wall clock now reads 21:17:05.123, before the start. The end expected below is the start
  // plus the 7 s of the steady clock, 22:17:05.123, so a unit cannot end before it began.
  Pass(7000ms);
  Take("A", Success());
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].startedAt, "2026-12-17T22:16:58.123Z");
  EXPECT_EQ(puts[1].endedAt, "2026-12-17T22:17:05.123Z");
  EXPECT_EQ(puts[1].durationMs, 7000);
}

TEST_F(UnitRecorderTest, TheUnitsInProgressAreGivenWithTheirDurationSoFar) {
  Take("A", StartEvent{"/dev/ttyUSB0"});
  Pass(2000ms);
  Take("B", StartEvent{"/dev/ttyUSB1"});
  Pass(3000ms);
  // Asking for the open rows neither closes nor writes them. A has run 2000 + 3000 = 5000 ms and B
  // 3000 ms, both up to the time passed in rather than to their last event.
  const std::vector<UnitRecord> open = recorder.OpenRows(now);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].port, "A");
  EXPECT_EQ(open[0].durationMs, 5000);
  EXPECT_EQ(open[0].outcome, "in progress");
  EXPECT_EQ(open[0].endedAt, "");
  EXPECT_EQ(open[1].durationMs, 3000);
  Take("A", Success());
  EXPECT_EQ(recorder.OpenRows(now).size(), 1u);
}

// No status is sent in these runs, so the model in the completed row can only come from the
// result.
TEST_F(UnitRecorderTest, EachFailureKindKeepsItsErrorReasonAndModel) {
  struct Case {
    UpdateOutcome outcome;
    const char* error;
    const char* reason;
    const char* model;
    const char* stored;
  };
  const Case cases[] = {
      {UpdateOutcome::Failed, "COMポートが開けません", "in use by PID 77 (minicom)", "", "failed"},
      {UpdateOutcome::Failed, "ファームウェアとKAVの種類が異なります", "", "KAV70", "failed"},
      {UpdateOutcome::Failed, "ファームウェアの書き込みに失敗しました",
       "the serial adapter was disconnected", "KAV60", "failed"},
      {UpdateOutcome::Cancelled, "", "", "KAV60", "cancelled"},
  };
  for (const Case& c : cases) {
    // All cases use the same port, and each result closes its unit. A unit left open would be
    // ended by the next start, and the size check would then find three rows instead of two.
    puts.clear();
    Take("/dev/ttyS0", StartEvent{"/dev/ttyS0"});
    ResultEvent result;
    result.outcome = c.outcome;
    result.error = c.error;
    result.reason = c.reason;
    result.model = c.model;
    Take("/dev/ttyS0", result);
    ASSERT_EQ(puts.size(), 2u) << c.error;
    const UnitRecord& row = puts[1];
    EXPECT_EQ(row.outcome, c.stored) << c.error;
    EXPECT_EQ(row.error, c.error);
    EXPECT_EQ(row.reason, c.reason);
    EXPECT_EQ(row.model, c.model);
    EXPECT_EQ(row.usbSerial, "") << "no adapter on /dev/ttyS0";
    EXPECT_EQ(row.versionAfter, "");
  }
}

// The serial arrives only with the start event, yet the model's row and the completion must carry
// it too. The second start on the same port names none and must not inherit it.
TEST_F(UnitRecorderTest, AUnitsSerialIsInEveryRowOfItsAndNoOtherUnits) {
  Take("A", StartEvent{"/dev/ttyUSB0", "KAV60-00000001"});
  Take("A", StatusEvent{"ブートローダに接続しています...", "KAV60", ""});
  Take("A", Success());
  Take("A", StartEvent{"/dev/ttyUSB0"});
  ASSERT_EQ(puts.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(puts[i].unitSerial, "KAV60-00000001") << i;
  EXPECT_EQ(puts[3].unitSerial, "") << "the next unit, named by none";
}

// The rows come in this order: A's start, B's start, B's completion, A's model, A's completion. B
// finishing in between must not close or alter A's unit.
TEST_F(UnitRecorderTest, PortsOfAStationAreKeptApartAndEachUnitHasItsOwnRow) {
  Take("A", StartEvent{"/dev/ttyUSB0"});
  Take("B", StartEvent{"/dev/ttyUSB1"});
  Take("B", Success());
  Take("A", StatusEvent{"1", "KAV60", "block not acknowledged"});
  // This result leaves the model unset. An empty value must not wipe out what an earlier status
  // told, so the last row still says KAV60.
  ResultEvent failed;
  failed.outcome = UpdateOutcome::Failed;
  failed.error = "ファームウェアの書き込みに失敗しました";
  Take("A", failed);
  ASSERT_EQ(puts.size(), 5u);
  EXPECT_EQ(puts[2].id, puts[1].id) << "B's completion";
  EXPECT_EQ(puts[3].id, puts[0].id) << "A's model";
  EXPECT_EQ(puts[4].id, puts[0].id) << "A's completion";
  EXPECT_NE(puts[0].id, puts[1].id);
  EXPECT_EQ(puts[4].model, "KAV60") << "from A's status";
  EXPECT_EQ(puts[2].device, host::DeviceOf("/dev/ttyUSB1"));
}

TEST_F(UnitRecorderTest, ARunThatEndsWithoutAResultLeavesItsUnitInterrupted) {
  Take("A", StartEvent{"/dev/ttyUSB0"});
  Take("A", StatusEvent{"KAV60を検出中です...", "KAV60", ""});
  Pass(2000ms);
  // The port's open unit is completed with the given reason, as no result will come. The end is
  // two seconds after the start, 22:17:00.123. A second call finds no open unit and writes
  // nothing.
  recorder.RunEnded("A", "the run ended without an outcome (exit code 137)", now);
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[2].outcome, "interrupted");
  EXPECT_EQ(puts[2].reason, "the run ended without an outcome (exit code 137)");
  EXPECT_EQ(puts[2].endedAt, "2026-12-17T22:17:00.123Z");
  EXPECT_EQ(puts[2].durationMs, 2000);
  EXPECT_EQ(puts[2].model, "KAV60") << "what was known is kept";
  recorder.RunEnded("A", "again", now);
  EXPECT_EQ(puts.size(), 3u) << "nothing open any more";
}

// A port holds one open unit at a time. The second start first writes the old row again as
// interrupted, under its old id, and then a new row under a new id.
TEST_F(UnitRecorderTest, AStartWithoutTheLastResultEndsThatUnitFirst) {
  Take("A", StartEvent{"/dev/ttyUSB0"});
  Take("A", StartEvent{"/dev/ttyUSB0"});
  ASSERT_EQ(puts.size(), 3u);
  EXPECT_EQ(puts[1].id, puts[0].id);
  EXPECT_EQ(puts[1].outcome, "interrupted");
  EXPECT_EQ(puts[2].outcome, "in progress");
  EXPECT_NE(puts[2].id, puts[0].id);
}

// A row is opened by a start event and by nothing else here: a waiting notice is no start, and a
// result with no open unit has no row to complete.
TEST_F(UnitRecorderTest, EventsOutsideAUnitWriteNothing) {
  Take("A", UnitEvent{"waiting", "次のKAVを待っています"});
  Take("A", Success());
  EXPECT_TRUE(puts.empty());
}

#ifndef _WIN32
// The path `kavflash ports` prints, a link in /dev/serial/by-id, is recorded as the device it
// leads to, with that device's adapter.
TEST_F(UnitRecorderTest, APortNamedByALinkIsRecordedAsItsDeviceAndItsAdapter) {
  const TempDir dev;
  // An empty regular file is enough to stand at the end of the link, because only the path is
  // resolved and the port is never opened.
  std::ofstream(dev.File("ttyUSB2"));
  const std::string link = dev.File("usb-FTDI_FT232R_USB_UART_FT4AB12-if00-port0");
  std::filesystem::create_symlink(dev.File("ttyUSB2"), link);
  host::SerialPortInfo adapter = Adapter();
  // The temporary folder may itself be reached through a link, so the adapter gets the fully
  // resolved path; otherwise it might not equal the device the recorder finds.
  adapter.device = std::filesystem::canonical(dev.File("ttyUSB2")).string();
  UnitRecorder byLink([this](const UnitRecord& row) { puts.push_back(row); }, Shared(),
                      [&] { return std::vector{adapter}; });

  // The port stays as the user named it, while the device is the link's target. The adapter's USB
  // fields can only be found through the target, since the adapter list does not know the link.
  byLink.Take(link, StartEvent{link}, now);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].port, link);
  EXPECT_EQ(puts[0].device, adapter.device);
  EXPECT_EQ(puts[0].usbVendor, "0403");
  EXPECT_EQ(puts[0].usbProduct, "6001");
  EXPECT_EQ(puts[0].usbSerial, "FT4AB12");
  EXPECT_EQ(puts[0].usbLocation, "1-2.3");
}
#endif

// Milliseconds always take three digits, so a whole second ends in .000, and 999 ms is not rounded
// up into the next year. The fixed width also keeps these texts in time order when sorted.
TEST(UtcTextTest, MillisecondsAndTheTurnOfTheYear) {
  EXPECT_EQ(UtcText(sys_days{2026y / December / 31} + 23h + 59min + 59s + 999ms),
            "2026-12-31T23:59:59.999Z");
  EXPECT_EQ(UtcText(sys_days{2027y / January / 1}), "2027-01-01T00:00:00.000Z");
}

}  // namespace
