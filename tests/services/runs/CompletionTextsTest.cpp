// A finished run's texts as the command line and a station show them.

#include "services/runs/CompletionTexts.h"

#include <gtest/gtest.h>

#include "services/text/Catalog.h"

namespace {

using enum UpdateOutcome;

// The outcome picks the shape: success adds the version after a space, a cancel stands alone, and
// a failure puts the error after a colon, with the reason in round brackets if one is given. "no
// such port" is expected in English here, so this test needs the shown language not to be
// Japanese.
TEST(ShortOutcomeTextTest, AFinishedUnitInAFewWords) {
  EXPECT_EQ(ShortOutcomeText(Success, "KAV60 V2.00", ""), "更新完了 KAV60 V2.00");
  EXPECT_EQ(ShortOutcomeText(Cancelled, "", ""), "中断");
  EXPECT_EQ(ShortOutcomeText(Failed, "", "KAVの検出に失敗しました"),
            "失敗: KAVの検出に失敗しました");
  EXPECT_EQ(ShortOutcomeText(Failed, "", "COMポートが開けません", "no such port"),
            "失敗: COMポートが開けません (no such port)");
}

// Reasons travel in English and are said in the shown language; the system's texts stay.
TEST(ShortOutcomeTextTest, AReasonIsSaidInTheShownLanguage) {
  // The shown language outlives the call that sets it, so both texts are built first and English
  // is put back before the checks; left at Japanese, it would change what other tests in the
  // process see.
  SetShownLanguage(Language::Japanese);
  const std::string failed = ShortOutcomeText(Failed, "", "COMポートが開けません", "no such port");
  const std::string ended =
      ShortOutcomeText(Failed, "", "cannot start the port's updater: not a regular file");
  SetShownLanguage(Language::English);
  EXPECT_EQ(failed, "失敗: COMポートが開けません (ポートがありません)");
  EXPECT_EQ(ended, "失敗: ポートの更新を始められません: 通常のファイルではありません");
}

// Two flags stand for three outcomes: failed is looked at first, then cancelled, and neither set
// means success.
struct TextsCase {
  const char* what;
  bool failed;
  bool cancelled;
  TryAgain way;
  const char* heading;
  const char* mustSay;
};

// Failed and cancelled are each crossed with the three ways to try again, so the heading must
// follow the outcome and the advice must follow the way. The success row looks for the new version
// instead of advice.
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
    const CompletionTexts texts = CommandLineCompletionTexts(
        outcome, c.failed ? "KAVの検出に失敗しました" : "", "KAV60 V2.00", c.way);
    EXPECT_EQ(texts.heading, c.heading) << c.what;
    EXPECT_NE(texts.body.find(c.mustSay), std::string::npos) << c.what << ": " << texts.body;
    // [戻る] has no meaning on a command line, so no outcome's body may mention it.
    EXPECT_EQ(texts.body.find("[戻る]"), std::string::npos) << c.what;
    // A failed body is compared whole, which pins its order: the advice comes before the error,
    // and two bare carriage returns part them.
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
