// What a run's retries absorbed, counted per command kind while the wire stays the same.
#include "core/update/MainState.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

using Kind = TBootCommandKind;

struct TroubleCase {
  const char* name;
  sim::SimOptions unit;
  // Every probe of the run: finding the application, then its bootloader (twelve
  // application tries before the bootloader's first).
  std::uint32_t probeTries;
  // Per kind: missed acknowledgements and frames sent again.
  std::array<std::uint32_t, BootCommandKinds> missedAcks;
  std::array<std::uint32_t, BootCommandKinds> resends;
};
void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

sim::SimOptions With(void (*change)(sim::SimOptions&)) {
  sim::SimOptions options;
  change(options);
  return options;
}

constexpr std::size_t At(Kind kind) { return static_cast<std::size_t>(kind); }

class LineTroubleTable : public SimulatedLineTest,
                         public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(LineTroubleTable, CountedForTheWholeRun) {
  UseDevice(GetParam().unit);
  LoadImage(NormalImage("60", 4 * 256));
  StartUpdate("COM1");
  ASSERT_TRUE(mainThread.RunUntil([&] { return form.nextClicks > 0 && CommThread->Finished(); },
                                  std::chrono::seconds(60)));
  ASSERT_FALSE(UpdateFailed) << ErrorText;
  const TLineTrouble& trouble = CommThread->FLineTrouble;
  EXPECT_EQ(trouble.probeTries, GetParam().probeTries);
  EXPECT_EQ(trouble.blocks, 4u);
  EXPECT_EQ(trouble.missedAcks, GetParam().missedAcks);
  EXPECT_EQ(trouble.resends, GetParam().resends);
  // Every write-buffer frame on the wire is a block's first sending or a counted resend.
  EXPECT_EQ(OnWire("\x03WB"), trouble.blocks + trouble.resends[At(Kind::WriteBuffer)]);
}

// Acknowledgements are numbered from 1 in the order the device sends them: the erase's,
// then each block's write-buffer and write-flash.
const TroubleCase kLines[] = {
    {"Clean", {}, 1 + 13, {}, {}},
    {"ApplicationAt57600", With([](sim::SimOptions& o) { o.appBaud = 57600; }), 8 + 13, {}, {}},
    {"EraseAckLost",
     With([](sim::SimOptions& o) { o.dropAcks = {1}; }),
     1 + 13,
     {1, 0, 0, 0, 0},
     {1, 0, 0, 0, 0}},
    {"BlockAcksLostAndGarbled",
     With([](sim::SimOptions& o) {
       o.dropAcks = {2};
       o.corruptAcks = {5};
     }),
     1 + 13,
     {0, 0, 0, 2, 0},
     {0, 0, 0, 2, 0}},
};
INSTANTIATE_TEST_SUITE_P(Lines, LineTroubleTable, ::testing::ValuesIn(kLines), CaseName());

}  // namespace
