#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Controls.h"
#include "worker/MainForm.h"

// The title the application shows, and the wizard window's caption.
inline constexpr char ApplicationTitle[] = "KAVファームウェア更新プログラム ver1.9";

// The controls of the window that the wizard's behaviour reads or changes; a face builds
// them (and the rest of the window) from the layout description.
struct TFormControls {
  TFormWindow& Form;
  TPageControl& PageControl1;
  TButton& Button_Prev;
  TButton& Button_Next;
  TButton& Button_Cancel;
  TButton& Button1;
  TComboBox& ComboBox_ComPort;
  TEdit& Edit_Path;
  TLabel& Label_Progress;
  TProgressBar& ProgressBar;
  TLabel& Label_Complete;
  TLabel& Label_Complete_Text;
  TOpenDialog& OpenDialog1;
};

// The wizard: six pages, a picture down the left and Back/Next/Cancel along the bottom.
// Its decisions live here; the face it is given only shows them.
class TForm_Main : public TMainForm, private TFormControls {
 public:
  // Page indexes of PageControl1.
  enum Page { WelcomePage, PortPage, FilePage, StartPage, ProgressPage, CompletionPage };

  // `arguments` is the program's command line as the operator gave it, program name first.
  TForm_Main(const TFormControls& controls, const std::vector<std::string>& arguments);

  // What the worker does to the window, through the synchronized call.
  void SetProgressCaption(const std::string& text) override;
  void SetProgressPosition(std::int32_t percent) override;
  void ClickNextButton() override;

  void FormCreate(const std::vector<std::string>& arguments);
  void FormCloseQuery(bool& CanClose);
  void UpdateNextButton();
  void Edit_PathChange();
  void Button1Click();
  void Button_NextClick();
  void Button_PrevClick();
  void Button_CancelClick();
  void StartUpdate();

  // Repeat mode: after each finished unit the wizard offers to program another.
  bool FRepeatMode = false;

 private:
  int CurrentPage() const { return PageControl1.ActivePageIndex(); }
  // After the fixed list, the serial ports this machine has that it does not name already.
  void AddMachinePorts();
  void ShowOutcome();
};
