// The events that the worker's window calls stand for.
#include "services/runs/WorkerEvents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result event a run's result becomes: the device's bytes decoded, the new version only
// for a unit that was updated, the model by its display name, the retries by command.
TEST(ResultEventOfTest, TellsTheRunAsItEnded) {
  TRunResult result;
  result.outcome = UpdateOutcome::Failed;
  result.errorText = "KAVの再起動に失敗しました";
  result.problem = "the serial adapter was disconnected";
  result.versionBefore = "KAV60 V1.00 \x83\x65";
  result.versionAfter = "KAV60 V2.00";
  result.deviceModel = 64;
  result.lineTrouble.probeTries = 3;
  result.lineTrouble.blocks = 16;
  result.lineTrouble.resends[BootCommandIndex(TBootCommandKind::WriteBuffer)] = 2;
  result.lineTrouble.resends[BootCommandIndex(TBootCommandKind::Erase)] = 5;
  result.lineTrouble.missedAcks[BootCommandIndex(TBootCommandKind::WriteFlash)] = 1;

  const ResultEvent failed = ResultEventOf(result);
  EXPECT_EQ(failed.outcome, UpdateOutcome::Failed);
  EXPECT_EQ(failed.error, "KAVの再起動に失敗しました");
  EXPECT_EQ(failed.reason, "the serial adapter was disconnected");
  EXPECT_EQ(failed.versionBefore, "KAV60 V1.00 テ");
  EXPECT_EQ(failed.version, "") << "no new version for a unit that was not updated";
  EXPECT_EQ(failed.model, "KAV60");
  EXPECT_EQ(failed.blocks, 16u);
  EXPECT_EQ(failed.lineTrouble.probeTries, 3u);
  EXPECT_EQ(failed.lineTrouble.blocksResent, 2u) << "only write-buffer frames are blocks";
  EXPECT_EQ(failed.lineTrouble.missedAcks[BootCommandIndex(TBootCommandKind::WriteFlash)], 1u);
  EXPECT_EQ(failed.lineTrouble.MissedAcks(), 1u);

  result.outcome = UpdateOutcome::Success;
  result.deviceModel = 0;
  const ResultEvent succeeded = ResultEventOf(result);
  EXPECT_EQ(succeeded.version, "KAV60 V2.00");
  EXPECT_EQ(succeeded.model, "") << "no model named";
}

// A version line is the device's text in code page 932, and is told (and recorded) as that
// code page reads it, whatever the device meant: a line it sent in UTF-8 reads as code page
// 932 reads those bytes.
TEST(ResultEventOfTest, AVersionLineIsReadAsCodePage932) {
  struct Case {
    const char* name;
    std::string line;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"ASCII", "KAV60 V2.00", "KAV60 V2.00"},
      {"code page 932", "KAV60 V2.00 \x83\x65\x83\x58\x83\x67", "KAV60 V2.00 テスト"},
      {"UTF-8", "KAV60 V2.00 \xe3\x83\x86\xe3\x82\xb9", "KAV60 V2.00 繝\xef\xbf\xbd繧ｹ"},
  };
  for (const Case& c : cases) {
    TRunResult result;
    result.outcome = UpdateOutcome::Success;
    result.versionBefore = c.line;
    result.versionAfter = c.line;
    const ResultEvent event = ResultEventOf(result);
    EXPECT_EQ(event.versionBefore, c.told) << c.name;
    EXPECT_EQ(event.version, c.told) << c.name;
  }
}

}  // namespace
