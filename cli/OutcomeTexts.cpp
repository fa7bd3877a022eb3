/*
 * Takes the completion texts of the last run and rewrites only the body, and only for a failed or
 * cancelled run, so the other texts stay as they came.
 */
#include "cli/OutcomeTexts.h"

#include "update/MainState.h"

namespace {

std::string TryAgain(bool repeat) {
  return repeat
             ? "ファームウェアをもう一度更新する場合は、次の問いに[Enter]で答えてください。"
             : "ファームウェアをもう一度更新する場合は、同じコマンドをもう一度実行してください。";
}

}  // namespace

CompletionTexts CommandLineCompletionTexts(const std::string& shownVersion, bool repeat) {
  CompletionTexts texts = LastCompletionTexts(shownVersion);
  switch (LastUpdateOutcome()) {
    case UpdateOutcome::Failed:
      texts.body =
          "ファームウェア更新処理が失敗しました。このKAVはファームウェアが正しく書き込まれていませ"
          "ん。" +
          TryAgain(repeat) + "\r\rエラー内容:" + ErrorText;
      break;
    case UpdateOutcome::Cancelled:
      texts.body =
          "ファームウェア更新処理が中断されました。このKAVはファームウェアが正しく書き込まれていま"
          "せん。" +
          TryAgain(repeat);
      break;
    // Needs no advice on trying again, so the body from LastCompletionTexts stands.
    case UpdateOutcome::Success:
      break;
  }
  return texts;
}
