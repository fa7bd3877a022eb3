// The command line's completion texts never point at the wizard's buttons.

#include "cli/OutcomeTexts.h"

#include <gtest/gtest.h>

#include "update/MainState.h"

namespace {

// Runs CommandLineCompletionTexts over a table of failed, cancelled and successful runs, with the
// repeat flag on and off. The outcome is not an argument: it reaches the function through the
// globals UpdateFailed, AbortRequested and ErrorText, so each row sets them before the call.
// LastCompletionTexts is then called under the same state, to show that its wording differs.
struct Case {
  const char* what;
  bool failed;
  bool cancelled;
  bool repeat;
  const char* heading;
  const char* mustSay;
};

const Case Cases[] = {
    {"failed", true, false, false, "エラーが発生しました。",
     "同じコマンドをもう一度実行してください。"},
    {"failed, repeat", true, false, true, "エラーが発生しました。",
     "次の問いに[Enter]で答えてください。"},
    {"cancelled", false, true, false, "処理が中断されました。",
     "同じコマンドをもう一度実行してください。"},
    {"cancelled, repeat", false, true, true, "処理が中断されました。",
     "次の問いに[Enter]で答えてください。"},
    {"success", false, false, false, "ファームウェアの更新を完了しました。",
     "更新後の Version は KAV60 V2.00 です。"},
};

TEST(OutcomeTextsTest, FailedAndCancelledRunsSayHowToTryAgainFromTheCommandLine) {
  for (const Case& c : Cases) {
    // The reset comes before the three assignments, so that no row inherits state from the one
    // before.
    ResetMainState();
    UpdateFailed = c.failed;
    AbortRequested = c.cancelled;
    ErrorText = c.failed ? "KAVの検出に失敗しました" : "";
    const CompletionTexts texts = CommandLineCompletionTexts("KAV60 V2.00", c.repeat);
    EXPECT_EQ(texts.heading, c.heading) << c.what;
    EXPECT_NE(texts.body.find(c.mustSay), std::string::npos) << c.what << ": " << texts.body;
    EXPECT_EQ(texts.body.find("[戻る]"), std::string::npos) << c.what;
    if (c.failed) {
      EXPECT_TRUE(texts.body.ends_with("\r\rエラー内容:KAVの検出に失敗しました")) << texts.body;
    }
    // The wizard keeps its own wording.
    if (c.failed || c.cancelled) {
      EXPECT_NE(LastCompletionTexts("").body.find("[戻る]をクリックしてください"),
                std::string::npos);
    }
  }
  // The globals outlive this test, so they are left reset for tests that run later in the same
  // process.
  ResetMainState();
}

}  // namespace
