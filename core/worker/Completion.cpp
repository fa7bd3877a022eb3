#include "core/worker/Completion.h"

#include "core/update/MainState.h"

UpdateOutcome LastUpdateOutcome() {
  if (UpdateFailed) return UpdateOutcome::Failed;
  if (AbortRequested) return UpdateOutcome::Cancelled;
  return UpdateOutcome::Success;
}

CompletionTexts LastCompletionTexts(const std::string& shownVersion, std::string_view tryAgain) {
  return CompletionTextsFor(LastUpdateOutcome(), ErrorText, shownVersion, tryAgain);
}

CompletionTexts CompletionTextsFor(UpdateOutcome outcome, const std::string& errorText,
                                   const std::string& shownVersion, std::string_view tryAgain) {
  switch (outcome) {
    case UpdateOutcome::Failed:
      return {"エラーが発生しました。",
              "ファームウェア更新処理が失敗しました。このKAVはファームウェアが正しく書き込まれてい"
              "ません。" +
                  std::string(tryAgain) + "\r\rエラー内容:" + errorText};
    case UpdateOutcome::Cancelled:
      return {
          "処理が中断されました。",
          "ファームウェア更新処理が中断されました。このKAVはファームウェアが正しく書き込まれてい"
          "ません。" +
              std::string(tryAgain)};
    case UpdateOutcome::Success:
      break;
  }
  return {"ファームウェアの更新を完了しました。",
          "更新後の Version は " + shownVersion +
              " です。\r\rシリアルケーブルを外し、KAVの電源を切ってください。"};
}
