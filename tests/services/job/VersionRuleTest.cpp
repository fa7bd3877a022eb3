// A job's version after: a unit that reports another one fails, naming both.

#include "services/job/VersionRule.h"

#include <gtest/gtest.h>

namespace {

// Each row runs HoldToVersionAfter on a fresh result and compares what it left there. Only a
// succeeded run whose decoded version differs from a wanted one turns into a failure: "KAV60
// V1.50" against "KAV60 V2.00" fails, and so does one trailing space, while an empty wanted
// version accepts whatever is reported.
TEST(VersionRuleTest, HoldsASucceededRunToTheJobsVersion) {
  const struct {
    const char* what;
    UpdateOutcome outcome;
    std::string reported;  // the device's bytes, code page 932
    std::string wanted;
    UpdateOutcome judged;
  } cases[] = {
      {"the same version", UpdateOutcome::Success, "KAV60 V2.00", "KAV60 V2.00",
       UpdateOutcome::Success},
      {"another version", UpdateOutcome::Success, "KAV60 V1.50", "KAV60 V2.00",
       UpdateOutcome::Failed},
      {"a trailing space", UpdateOutcome::Success, "KAV60 V2.00 ", "KAV60 V2.00",
       UpdateOutcome::Failed},
      {"no version wanted", UpdateOutcome::Success, "KAV60 V1.50", "", UpdateOutcome::Success},
      {"Shift-JIS read as the job's UTF-8", UpdateOutcome::Success, "KAV60 \x94\xC5", "KAV60 版",
       UpdateOutcome::Success},
      {"a failed run keeps its failure", UpdateOutcome::Failed, "KAV60 V1.50", "KAV60 V2.00",
       UpdateOutcome::Failed},
      {"a cancelled run stays cancelled", UpdateOutcome::Cancelled, "", "KAV60 V2.00",
       UpdateOutcome::Cancelled},
  };
  for (const auto& c : cases) {
    TRunResult result;
    result.outcome = c.outcome;
    result.versionAfter = c.reported;
    if (c.outcome == UpdateOutcome::Failed) result.errorText = "KAVの検出に失敗しました";
    // HoldToVersionAfter changes the result in place, so the copy must be taken before the call.
    const TRunResult before = result;
    HoldToVersionAfter(result, c.wanted);
    EXPECT_EQ(result.outcome, c.judged) << c.what;
    // A run whose outcome stands must keep its own error text and gain no problem text; rows that
    // turn into failures have their texts checked in the next test.
    if (c.judged == c.outcome) {
      EXPECT_EQ(result.errorText, before.errorText) << c.what;
      EXPECT_EQ(result.problem, "") << c.what;
    }
  }
}

// No outcome is set here, so the test relies on a fresh TRunResult counting as a succeeded run.
TEST(VersionRuleTest, TheFailureNamesBothVersions) {
  TRunResult result;
  result.versionAfter = "KAV60 V1.50";
  HoldToVersionAfter(result, "KAV60 V2.00");
  EXPECT_EQ(result.outcome, UpdateOutcome::Failed);
  EXPECT_EQ(result.errorText, "更新後のバージョンが指定と異なります");
  EXPECT_EQ(result.problem,
            "the unit reports the version \"KAV60 V1.50\", the job wants \"KAV60 V2.00\"");
}

}  // namespace
