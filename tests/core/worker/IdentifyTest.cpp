#include <algorithm>

#include "UpdateModeCode.h"
#include "core/protocol/Decoding.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

using testsupport::PortCallKind;

TEST(DecodeVersionModel, ThreeDigitFormFirstThenTwo) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"KAV60 V1.20", 60}, {"KAV100 V1.00", 100}, {"KAV60", 0},     {"", 0},
      {"kav60 V1.0", 0},   {"KAV70  X", 684},     {"KAVA0 x", 170}, {"KAV601", 60},
  };
  for (const auto& [line, model] : cases) EXPECT_EQ(DecodeVersionModel(line), model) << line;
}

TEST(DecodeRevision, DigitsBeforeAndAfterTheFirstDot) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"3.0", 0x30000}, {"3.00", 0x30000},  {"3.1", 0x30001}, {"3.01", 0x30001},  {"2.10", 0x2000A},
      {"3", 0x30000},   {"V3.0a", 0x30000}, {"0.0", 0},       {"1.2.3", 0x10017}, {"", 0},
  };
  for (const auto& [line, revision] : cases) EXPECT_EQ(DecodeRevision(line), revision) << line;
}

TEST(DecodeRevision, EndlessDigitsWrapInsteadOfOverflowing) {
  EXPECT_NO_FATAL_FAILURE(DecodeRevision(std::string(100, '9') + "." + std::string(100, '9')));
}

TEST(RefineModel60, ByRevisionValue) {
  EXPECT_EQ(RefineModel60(0x30000), 69);
  EXPECT_EQ(RefineModel60(0x30001), 64);
  EXPECT_EQ(RefineModel60(0x2FFFF), 60);
  EXPECT_EQ(RefineModel60(-5), 60);
}

class IdentifyTest : public SimulatedLineTest {
 protected:
  std::pair<bool, std::int32_t> Identify() {
    return OnWorker([](TComm& comm) {
      std::int32_t model = -99;
      const bool found = comm.IdentifyDevice(model);
      return std::pair{found, model};
    });
  }
  // The version the device had before its update, as the identification left it.
  std::string VersionBefore() {
    return OnWorker([](TComm& comm) {
      std::int32_t model = 0;
      comm.IdentifyDevice(model);
      return comm.FVersionBeforeUpdate;
    });
  }
};

struct IdentifyCase {
  const char* name;
  std::string versionLine;
  std::string revisionLine;
  std::int32_t imageModel;
  bool found;
  std::int32_t model;
  std::size_t revisionRequests;
};
// Listed by name, not as bytes.
void PrintTo(const IdentifyCase& c, std::ostream* os) { *os << c.name; }

class IdentifyTable : public IdentifyTest, public ::testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyTable, ModelFromVersionAndRevision) {
  const IdentifyCase& c = GetParam();
  sim::SimOptions options;
  options.versionLine = c.versionLine;
  options.revisionLine = c.revisionLine;
  options.bootModel = std::to_string(c.imageModel);
  UseDevice(options);
  ImageModel = c.imageModel;
  OpenPort();
  EXPECT_EQ(Identify(), std::pair(c.found, c.model));
  EXPECT_EQ(OnWire("REVISION\r"), c.revisionRequests);
}

const IdentifyCase kIdentifications[] = {
    {"Revision30Gives69", "KAV60 V1.20", "3.0", 69, true, 69, 1},
    {"Revision300Gives69", "KAV60 V1.20", "3.00", 69, true, 69, 1},
    {"Revision301Gives64", "KAV60 V1.20", "3.01", 64, true, 64, 1},
    {"Revision250Stays60", "KAV60 V1.20", "2.50", 60, true, 60, 1},
    {"RevisionErrorFails", "KAV60 V1.20", "ERROR", 60, false, 60, 10},
    {"RevisionZeroIsAskedAgain", "KAV60 V1.20", "0.0", 60, false, 60, 10},
    {"Image64AgainstA69", "KAV60 V1.20", "3.0", 64, false, 69, 1},
    {"OtherModel", "KAV70 V1.00", "", 60, false, 70, 0},
    {"NoModelInLine", "KAV60", "", 60, false, 0, 0},
    {"ThreeDigitModel", "KAV100 V1.00", "", 10, false, 100, 0},
};
INSTANTIATE_TEST_SUITE_P(Lines, IdentifyTable, ::testing::ValuesIn(kIdentifications), CaseName());

TEST_F(IdentifyTest, UpdateModeRequestIsFortyBytesAfterThePromptLine) {
  ImageModel = 60;
  OpenPort();
  EXPECT_EQ(Identify(), std::pair(true, 60));
  EXPECT_EQ(OnWire("VERSION\r"), 1u);
  EXPECT_EQ(OnWire("REVISION\r"), 1u);
  static_assert(sizeof UpdateModeCode == 40, "39 letters and the terminating NUL");
  EXPECT_TRUE(std::all_of(std::begin(UpdateModeCode), std::end(UpdateModeCode) - 1,
                          [](char c) { return c >= 'A' && c <= 'Z'; }));
  EXPECT_EQ(OnWire(std::string(UpdateModeCode) + "\r"), 1u);
  EXPECT_EQ(Wire().size(), 1 + 8 + 9 + 40 + 13) << "probes, VERSION, REVISION, request";
  EXPECT_EQ(form.statuses, std::vector<std::string>{"ブートローダに接続しています..."});
}

TEST_F(IdentifyTest, DeviceAlreadyInItsBootloaderIsTakenAtOnce) {
  sim::SimOptions options;
  options.startInBootloader = true;
  options.bootModel = "70";
  UseDevice(options);
  ImageModel = 60;
  OpenPort();
  EXPECT_EQ(Identify(), std::pair(true, 70));
  EXPECT_EQ(OnWire("VERSION\r"), 0u);
  EXPECT_TRUE(form.statuses.empty()) << "no update-mode request";
}

class VersionBeforeTable : public IdentifyTest, public ::testing::WithParamInterface<bool> {};

// The application's first version line is the version before the update; a device found in
// its bootloader reported none.
TEST_P(VersionBeforeTable, IsTheApplicationsFirstVersionLine) {
  const bool inBootloader = GetParam();
  sim::SimOptions options;
  options.versionLine = "KAV60 V1.20 2019/04/01";
  options.startInBootloader = inBootloader;
  UseDevice(options);
  ImageModel = 60;
  OpenPort();
  EXPECT_EQ(VersionBefore(), inBootloader ? "" : "KAV60 V1.20 2019/04/01");
}
INSTANTIATE_TEST_SUITE_P(StartingIn, VersionBeforeTable, ::testing::Bool());

struct NeverBootsCase {
  std::int32_t model;
  std::uint32_t pause;
};

class NeverBootsTable : public IdentifyTest,
                        public ::testing::WithParamInterface<NeverBootsCase> {};

TEST_P(NeverBootsTable, AskedTenTimesWithThePauseOfItsModel) {
  sim::SimOptions options = sim::SimOptions::ForModel(GetParam().model);
  options.neverEntersBootloader = true;
  UseDevice(options);
  ImageModel = GetParam().model;
  OpenPort();
  EXPECT_EQ(Identify(), std::pair(false, GetParam().model));
  EXPECT_EQ(Device().Counters().updateModeRequests, 10u);
  EXPECT_EQ(SleepsOf(GetParam().pause), 10u);
}

INSTANTIATE_TEST_SUITE_P(Models, NeverBootsTable,
                         ::testing::Values(NeverBootsCase{60, 1000}, NeverBootsCase{69, 1000},
                                           NeverBootsCase{70, 10000}));

TEST_F(IdentifyTest, SilentLineFailsWithoutAModel) {
  sim::SimOptions options;
  options.silent = true;
  UseDevice(options);
  ImageModel = 60;
  OpenPort();
  EXPECT_EQ(Identify(), std::pair(false, 0));
}

class RestartTest : public SimulatedLineTest {
 protected:
  void StartInBootloader(sim::SimOptions options) {
    options.startInBootloader = true;
    UseDevice(options);
    OpenPort();
  }
  bool Restart(std::int32_t deviceModel) {
    return OnWorker([deviceModel](TComm& comm) {
      comm.FDeviceModel = deviceModel;
      return comm.RestartAndReadVersion();
    });
  }
  // Every version request of the read-back waits 50 ms and purges first.
  void ExpectPauseAndPurgeBeforeEachVersionRequest() const {
    const std::vector<testsupport::PortCall>& calls = port.Calls();
    for (std::size_t i = 2; i < calls.size(); ++i) {
      if (calls[i].kind != PortCallKind::Write || calls[i].bytes != Bytes("VERSION\r")) continue;
      EXPECT_EQ(calls[i - 1].kind, PortCallKind::Purge) << "call " << i;
      EXPECT_EQ(calls[i - 2].kind, PortCallKind::Sleep) << "call " << i;
      EXPECT_EQ(calls[i - 2].asked, 50u) << "call " << i;
    }
  }
};

TEST_F(RestartTest, NewVersionLineIsReadBackWhole) {
  sim::SimOptions options;
  options.newVersionLine = "KAV60 V2.00";
  StartInBootloader(options);
  EXPECT_TRUE(Restart(60));
  EXPECT_EQ(DeviceVersion, "KAV60 V2.00");
  EXPECT_EQ(ComTimeout, 50u);
  ASSERT_GE(form.statuses.size(), 2u);
  EXPECT_EQ(form.statuses[0], "再起動中...");
  EXPECT_EQ(form.statuses[1], "KAVのバージョンを確認中...");
  ExpectPauseAndPurgeBeforeEachVersionRequest();
}

TEST_F(RestartTest, PauseAfterTheRestartOnlyAboveModel60) {
  for (const auto& [model, pauses] : {std::pair{50, 0u}, {60, 0u}, {61, 1u}, {64, 1u}, {69, 1u}}) {
    ComClose();
    StartInBootloader({});
    EXPECT_TRUE(Restart(model));
    EXPECT_EQ(SleepsOf(5000), pauses) << "model " << model;
  }
}

TEST_F(RestartTest, SilentAfterRestartTriesThirtyThenThreeAfterAProbe) {
  sim::SimOptions options;
  options.newVersionLine = "";
  StartInBootloader(options);
  DeviceVersion = "KAV60 V1.00";
  EXPECT_FALSE(Restart(60));
  EXPECT_EQ(DeviceVersion, "KAV60 V1.00") << "unchanged on failure";
  EXPECT_EQ(ComTimeout, 50u);
  EXPECT_EQ(OnWire("VERSION\r"), 33u);
  ExpectPauseAndPurgeBeforeEachVersionRequest();
  const std::vector<std::string> tail(form.statuses.end() - 2, form.statuses.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"KAVのバージョンを確認中......",
                                            "KAVのバージョンを確認中........."}));
}

TEST_F(RestartTest, VersionRequestThatCannotBeWrittenEndsAtOnce) {
  StartInBootloader({});
  form.onStatus = [this](const std::string& shown) {
    if (shown == "KAVのバージョンを確認中...") port.faults.write = true;
  };
  DeviceVersion = "KAV60 V1.00";
  EXPECT_FALSE(Restart(60));
  EXPECT_EQ(DeviceVersion, "KAV60 V1.00");
  EXPECT_EQ(form.statuses.back(), "KAVのバージョンを確認中...") << "no second phase";
  const auto& calls = port.Calls();
  const auto last = std::find_if(calls.rbegin(), calls.rend(), [](const testsupport::PortCall& c) {
    return c.kind != PortCallKind::SetTimeouts;
  });
  ASSERT_NE(last, calls.rend());
  EXPECT_EQ(last->kind, PortCallKind::Write)
      << "nothing after the refused write but the port's read timeout put back";
  EXPECT_FALSE(last->ok);
  EXPECT_EQ(SleepsOf(50), 1u);
}

TEST_F(RestartTest, UnacknowledgedRestartIsNoFailure) {
  sim::SimOptions options;
  for (std::uint32_t ack = 1; ack <= 10; ++ack) options.dropAcks.insert(ack);
  StartInBootloader(options);
  EXPECT_TRUE(Restart(60));
  ASSERT_FALSE(form.statuses.empty());
  EXPECT_EQ(form.statuses[0], "KAVのバージョンを確認中...") << "no restart line";
}

}  // namespace
