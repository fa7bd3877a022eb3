#include "apps/kavupdate/FormLayout.h"

#include <algorithm>

namespace form_layout {

namespace {

constexpr std::string_view PortItems[] = {"COM1", "COM2", "COM3", "COM4", "COM5",
                                          "COM6", "COM7", "COM8", "COM9"};
constexpr std::string_view GoOn = "続行するには[次へ]をクリックしてください。";

// Panel2 fills what Panel1, aligned to the bottom, leaves; Panel3 is aligned to its left
// and Image1 fills it inside the bevel; PageControl1 and its sheets fill the rest.
constexpr Control Table[] = {
    {"Panel2", Kind::Panel, "Form_Main", 0, 0, 513, 225, ""},
    {"Panel3", Kind::Panel, "Panel2", 0, 0, 145, 225, "", LoweredBevel},
    {"Image1", Kind::Image, "Panel3", 1, 1, 143, 223, ""},
    {"PageControl1", Kind::PageControl, "Panel2", 145, 0, 368, 225, ""},

    {"TabSheet1", Kind::TabSheet, "PageControl1", 0, 0, 368, 225, ""},
    {"Label1", Kind::Label, "TabSheet1", 24, 8, 0, 0, "KAVのファームウェアの更新を行います。"},
    {"Label3", Kind::Label, "TabSheet1", 24, 32, 329, 49,
     "KAVとPCをシリアルケーブルで接続して、KAVに電源を供給してください。", WordWrap},
    {"Label10", Kind::Label, "TabSheet1", 24, 88, 0, 0, GoOn},

    {"TabSheet2", Kind::TabSheet, "PageControl1", 0, 0, 368, 225, ""},
    {"Label2", Kind::Label, "TabSheet2", 24, 8, 0, 0, "KAVを接続したCOMポートを指定してください。"},
    {"Label4", Kind::Label, "TabSheet2", 64, 68, 0, 0, "COMポート(&P)", None, "ComboBox_ComPort"},
    {"ComboBox_ComPort", Kind::ComboBox, "TabSheet2", 152, 64, 145, 20, "", TabStop, {}, PortItems},
    {"Label11", Kind::Label, "TabSheet2", 24, 112, 0, 0, GoOn},

    {"TabSheet3", Kind::TabSheet, "PageControl1", 0, 0, 368, 225, ""},
    {"Label5", Kind::Label, "TabSheet3", 24, 8, 0, 0,
     "ファームウェアのファイル名を指定してください。"},
    {"Label6", Kind::Label, "TabSheet3", 24, 36, 0, 0,
     "ファイルの場所を入力してください(&P):", None, "Edit_Path"},
    {"Edit_Path", Kind::Edit, "TabSheet3", 24, 56, 257, 20, "", TabStop},
    {"Button1", Kind::Button, "TabSheet3", 290, 56, 65, 20, "参照(&R)...", TabStop},
    {"Label12", Kind::Label, "TabSheet3", 24, 104, 0, 0, GoOn},

    {"TabSheet4", Kind::TabSheet, "PageControl1", 0, 0, 368, 225, ""},
    {"Label7", Kind::Label, "TabSheet4", 24, 8, 0, 0, "ファームウェアの更新を開始します。"},
    {"Label13", Kind::Label, "TabSheet4", 24, 32, 329, 33,
     "ファームウェア更新中は、KAVの電源を切ったり、ファームウェア更新プログラムを終了させないでく"
     "ださい。",
     WordWrap},
    {"Label14", Kind::Label, "TabSheet4", 24, 80, 0, 0, GoOn},

    {"TabSheet5", Kind::TabSheet, "PageControl1", 0, 0, 368, 225, ""},
    {"Label8", Kind::Label, "TabSheet5", 24, 8, 0, 0,
     "ファームウェアを更新中です。しばらくお待ちください。"},
    {"Label_Progress", Kind::Label, "TabSheet5", 24, 48, 329, 12, "KAVを検出中", CentredText},
    {"ProgressBar", Kind::ProgressBar, "TabSheet5", 24, 80, 329, 16, ""},

    {"TabSheet6", Kind::TabSheet, "PageControl1", 0, 0, 368, 225, ""},
    {"Label_Complete", Kind::Label, "TabSheet6", 24, 8, 0, 0,
     "ファームウェアの更新を完了しました。"},
    {"Label_Complete_Text", Kind::Label, "TabSheet6", 24, 32, 329, 153,
     "シリアルケーブルを外し、KAVの電源を切ってください。", WordWrap},

    {"Panel1", Kind::Panel, "Form_Main", 0, 225, 513, 47, ""},
    {"Bevel1", Kind::Bevel, "Panel1", 0, 0, 513, 9, ""},
    {"Button_Prev", Kind::Button, "Panel1", 256, 16, 81, 25, "< 戻る(&B)", TabStop | Disabled},
    {"Button_Next", Kind::Button, "Panel1", 336, 16, 81, 25, "次へ(&N) >", TabStop | DefaultButton},
    {"Button_Cancel", Kind::Button, "Panel1", 424, 16, 81, 25, "キャンセル",
     TabStop | CancelButton},
};

}  // namespace

std::span<const Control> Controls() { return Table; }

const Control* Find(std::string_view name) {
  const auto found = std::find_if(std::begin(Table), std::end(Table),
                                  [name](const Control& c) { return c.name == name; });
  return found == std::end(Table) ? nullptr : &*found;
}

}  // namespace form_layout
