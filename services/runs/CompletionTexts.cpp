#include "services/runs/CompletionTexts.h"

#include "services/text/Catalog.h"

CompletionTexts CommandLineCompletionTexts(UpdateOutcome outcome, const std::string& error,
                                           const std::string& shownVersion, TryAgain way) {
  const char* how = "同じコマンドをもう一度実行してください。";
  switch (way) {
    case TryAgain::SameCommand:
      break;
    case TryAgain::AnswerQuestion:
      how = "次の問いに[Enter]で答えてください。";
      break;
    case TryAgain::OnTheFixture:
      // A unit that failed and still answers is waited out, never retried on its own.
      how = "KAVを取り外して、もう一度取り付けてください。";
      break;
  }
  return CompletionTextsFor(outcome, error, shownVersion,
                            std::string("ファームウェアをもう一度更新する場合は、") + how);
}

std::string ShortOutcomeText(UpdateOutcome outcome, const std::string& version,
                             const std::string& error, const std::string& reason) {
  switch (outcome) {
    case UpdateOutcome::Success:
      return "更新完了 " + version;
    case UpdateOutcome::Cancelled:
      return "中断";
    case UpdateOutcome::Failed:
      break;
  }
  // A reason is kept in English (the events' and the records' words) until it is shown.
  return "失敗: " + Translated(error) + (reason.empty() ? "" : " (" + Translated(reason) + ")");
}
