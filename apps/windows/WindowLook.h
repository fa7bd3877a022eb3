#pragma once

#include <string_view>

// What every window of the programs wears alike: the wizard's font and its file-open dialog.
namespace window_look {

inline constexpr std::string_view FontName = "ＭＳ Ｐゴシック";
// Character height in pixels, at 96 dots per inch.
inline constexpr int FontHeight = 12;

// The file-open dialog for a firmware image.
inline constexpr std::string_view OpenDialogFilter =
    "KAVファームウェア(*.kav)|*.KAV|すべてのファイル(*.*)|*.*";
inline constexpr std::string_view OpenDialogDefaultExt = "kav";
// The same for a production bench, which takes only jobs.
inline constexpr std::string_view JobDialogFilter = "KAVジョブ(*.kavjob)|*.kavjob";
inline constexpr std::string_view JobDialogDefaultExt = "kavjob";

}  // namespace window_look
