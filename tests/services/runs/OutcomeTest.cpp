// How units, sessions and stations end: exit codes, outcome names and the texts shown.

#include "services/runs/Outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using enum UpdateOutcome;

// One session: the outcomes in the order they came, and the exit code and summary line they must
// add up to.
struct TallyCase {
  const char* what;
  std::vector<UpdateOutcome> units;
  int exitCode;
  const char* summary;
};

// A failure decides the exit code wherever it stands, then a cancel, and only then success. The
// pairs in both orders show that the last unit does not win: {Failed, Cancelled} and {Cancelled,
// Failed} both give ExitFailed and the same summary. The summary says "unit" for one and "units"
// for any other count, 0 included.
const TallyCase TallyCases[] = {
    {"one good unit", {Success}, ExitSuccess, "1 unit: 1 succeeded, 0 failed, 0 cancelled"},
    {"all good", {Success, Success}, ExitSuccess, "2 units: 2 succeeded, 0 failed, 0 cancelled"},
    {"a failed unit before a good one",
     {Failed, Success},
     ExitFailed,
     "2 units: 1 succeeded, 1 failed, 0 cancelled"},
    {"a failed unit outranks a later cancel",
     {Failed, Cancelled},
     ExitFailed,
     "2 units: 0 succeeded, 1 failed, 1 cancelled"},
    {"a cancel outranks a failure-free rest",
     {Success, Cancelled, Success},
     ExitCancelled,
     "3 units: 2 succeeded, 0 failed, 1 cancelled"},
    {"a cancel after a failure",
     {Cancelled, Failed},
     ExitFailed,
     "2 units: 0 succeeded, 1 failed, 1 cancelled"},
    // Stopped before any unit came: nothing was updated, which is no success.
    {"no unit at all", {}, ExitCancelled, "0 units: 0 succeeded, 0 failed, 0 cancelled"},
};

// Each case starts from a fresh tally, since Count adds to what is already there.
TEST(UnitTallyTest, EveryUnitCountsTowardsTheExitCode) {
  for (const TallyCase& c : TallyCases) {
    UnitTally tally;
    for (const UpdateOutcome outcome : c.units) tally.Count(outcome);
    EXPECT_EQ(tally.ExitCode(), c.exitCode) << c.what;
    EXPECT_EQ(tally.Summary(), c.summary) << c.what;
  }
}

// The first three numbers of a tally are succeeded, failed and cancelled. An empty tally alone
// would end as cancelled, yet added to two successes it changes nothing, because the exit code
// follows from the summed counts and not from the codes of the parts. With {0, 1, 1} added there
// are 2 + 1 + 1 = 4 units, and the one failure decides.
TEST(UnitTallyTest, TalliesAddUp) {
  UnitTally station;
  station += UnitTally{2, 0, 0};
  station += UnitTally{};
  EXPECT_EQ(station.ExitCode(), ExitSuccess) << "an empty fixture beside updated ones";
  station += UnitTally{0, 1, 1};
  EXPECT_EQ(station.Units(), 4);
  EXPECT_EQ(station.ExitCode(), ExitFailed);
}

// Counting every row outcome once must give 1 in each of the five counts, so two kinds sharing a
// count would show. Interrupted and in-progress rows by themselves end as cancelled: no unit
// failed, but none is known to be updated either.
TEST(UnitTallyTest, ARowsOwnOutcomesCountAsUnitsButNeverAsSuccess) {
  UnitTally tally;
  for (const UnitOutcome outcome : AllUnitOutcomes) tally.Count(outcome);
  EXPECT_EQ(tally, (UnitTally{1, 1, 1, 1, 1}));
  EXPECT_EQ(tally.Units(), 5);
  UnitTally leftOver;
  leftOver.Count(UnitOutcome::Interrupted);
  leftOver.Count(UnitOutcome::InProgress);
  EXPECT_EQ(leftOver.ExitCode(), ExitCancelled);
}

// Each name must lead back to the outcome it came from, and the literal spellings are checked as
// well, since a renamed pair would still pass the round trip.
TEST(OutcomeNameTest, EachOutcomeHasOneNameAndBack) {
  for (const UpdateOutcome outcome : {Success, Failed, Cancelled}) {
    EXPECT_EQ(OutcomeNamed(OutcomeName(outcome)), outcome);
  }
  EXPECT_EQ(OutcomeName(Success), "success");
  EXPECT_EQ(OutcomeName(Failed), "failed");
  EXPECT_EQ(OutcomeName(Cancelled), "cancelled");
  EXPECT_EQ(OutcomeNamed("Success"), std::nullopt);
  EXPECT_EQ(OutcomeNamed(""), std::nullopt);
  EXPECT_EQ(OutcomeNamed("interrupted"), std::nullopt) << "a row's outcome, never a run's";
  EXPECT_EQ(OutcomeNamed("in progress"), std::nullopt);
  EXPECT_EQ(OutcomeList(), "success, failed, cancelled");
}

// The version matters only to a success and the error only to a failure; the reason is optional
// and brings its brackets with it.
TEST(ShortOutcomeTextTest, AFinishedUnitInAFewWords) {
  EXPECT_EQ(ShortOutcomeText(Success, "KAV60 V2.00", ""), "更新完了 KAV60 V2.00");
  EXPECT_EQ(ShortOutcomeText(Cancelled, "", ""), "中断");
  EXPECT_EQ(ShortOutcomeText(Failed, "", "KAVの検出に失敗しました"),
            "失敗: KAVの検出に失敗しました");
  EXPECT_EQ(ShortOutcomeText(Failed, "", "COMポートが開けません", "no such port"),
            "失敗: COMポートが開けません (no such port)");
}

// The outcome is spelled as two flags, with success when both are false; mustSay is a part of the
// body, not all of it.
struct TextsCase {
  const char* what;
  bool failed;
  bool cancelled;
  TryAgain way;
  const char* heading;
  const char* mustSay;
};

// The same advice is expected after a failure and after a cancel for a given way to try again;
// only the heading differs between the two.
const TextsCase TextsCases[] = {
    {"failed", true, false, TryAgain::SameCommand, "エラーが発生しました。",
     "同じコマンドをもう一度実行してください。"},
    {"failed, repeat", true, false, TryAgain::AnswerQuestion, "エラーが発生しました。",
     "次の問いに[Enter]で答えてください。"},
    {"failed, continuous", true, false, TryAgain::OnTheFixture, "エラーが発生しました。",
     "KAVを取り外して、もう一度取り付けてください。"},
    {"cancelled", false, true, TryAgain::SameCommand, "処理が中断されました。",
     "同じコマンドをもう一度実行してください。"},
    {"cancelled, repeat", false, true, TryAgain::AnswerQuestion, "処理が中断されました。",
     "次の問いに[Enter]で答えてください。"},
    {"cancelled, continuous", false, true, TryAgain::OnTheFixture, "処理が中断されました。",
     "KAVを取り外して、もう一度取り付けてください。"},
    {"success", false, false, TryAgain::SameCommand, "ファームウェアの更新を完了しました。",
     "更新後の Version は KAV60 V2.00 です。"},
};

TEST(CommandLineCompletionTextsTest, FailedAndCancelledRunsSayHowToTryAgainFromTheCommandLine) {
  for (const TextsCase& c : TextsCases) {
    const UpdateOutcome outcome = c.failed      ? UpdateOutcome::Failed
                                  : c.cancelled ? UpdateOutcome::Cancelled
                                                : UpdateOutcome::Success;
    // The version is passed for every outcome and the error only for a failure, so the exact check
    // below also shows that a failed body leaves the version out.
    const CompletionTexts texts = CommandLineCompletionTexts(
        outcome, c.failed ? "KAVの検出に失敗しました" : "", "KAV60 V2.00", c.way);
    EXPECT_EQ(texts.heading, c.heading) << c.what;
    EXPECT_NE(texts.body.find(c.mustSay), std::string::npos) << c.what << ": " << texts.body;
    // This is checked for all rows, as the text must not send a command-line user to [戻る].
    EXPECT_EQ(texts.body.find("[戻る]"), std::string::npos) << c.what;
    // Only the failed body is pinned word for word, from the opening sentence through the advice
    // to the error after two carriage returns.
    if (c.failed) {
      EXPECT_EQ(
          texts.body,
          std::string("ファームウェア更新処理が失敗しました。このKAVはファームウェアが正しく書き込"
                      "まれていません。ファームウェアをもう一度更新する場合は、") +
              c.mustSay + "\r\rエラー内容:KAVの検出に失敗しました");
    }
  }
}

}  // namespace
