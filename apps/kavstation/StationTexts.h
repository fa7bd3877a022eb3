#pragma once

#include <string_view>

// The texts of kavstation's controls, the same in every face. "&" marks the key that, with
// Alt, reaches a control.
namespace station_texts {

inline constexpr char Title[] = "KAVファームウェア更新ステーション";
inline constexpr char ImageLabel[] = "ファームウェア(&F):";
// The same box while it takes a job: in production mode, or holding one.
inline constexpr char JobLabel[] = "ジョブ(&F):";
inline constexpr char Browse[] = "参照(&R)...";
inline constexpr char PortsLabel[] = "ポート(&P):";
// What the port's name box takes, shown while it is empty; each face ends it with a device
// name of its system.
inline constexpr char PortNameHint[] = "serial=... / location=... / ";
inline constexpr char AddPort[] = "追加(&A)";
inline constexpr char Continuous[] = "治具モード: 次々に書く(&C)";
// A unit the records show updated already is updated again, on purpose.
inline constexpr char Again[] = "再書き込みを許可(&W)";
inline constexpr char Start[] = "開始(&S)";
inline constexpr char Stop[] = "停止(&T)";
// A tile's own stop button, and the one that takes back the serial it holds.
inline constexpr char StopPort[] = "停止";
inline constexpr char TakeBackPort[] = "取消";
// The day's units from the records, and the headings of their list.
inline constexpr char ShiftTitle[] = "本日の記録";
inline constexpr char ShiftTime[] = "時刻";
inline constexpr char ShiftPort[] = "ポート";
inline constexpr char ShiftOutcome[] = "結果";
inline constexpr char ShiftDetail[] = "バージョン / エラー";
inline constexpr char ErrorTitle[] = "エラー";
inline constexpr char ImageFiles[] = "KAVファームウェア";
inline constexpr char AllFiles[] = "すべてのファイル";
inline constexpr char JobFiles[] = "KAVジョブ";

// The key that, with Alt, reaches the control a text labels: the letter after "&", in lower
// case; 0 when there is none.
constexpr char AltKey(std::string_view text) {
  const std::size_t at = text.find('&');
  if (at == std::string_view::npos || at + 1 >= text.size()) return 0;
  const char key = text[at + 1];
  return key >= 'A' && key <= 'Z' ? static_cast<char>(key - 'A' + 'a') : key;
}

}  // namespace station_texts
