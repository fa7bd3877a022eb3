#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kavupdate/Controls.h"
#include "core/worker/MainForm.h"
#include "platform/host/PortList.h"

// The title the application shows, and the wizard window's caption.
inline constexpr char ApplicationTitle[] = "KAVファームウェア更新プログラム ver1.9";

// The controls of the window that the wizard's behaviour reads or changes. Building them
// builds the whole window, entry by entry of the layout, through the face's factory.
class TFormControls {
 public:
  TFormControls(TFormWindow& form, TControlFactory& factory);

  TFormWindow& Form;
  std::unique_ptr<TPageControl> PageControl1;
  std::unique_ptr<TButton> Button_Prev;
  std::unique_ptr<TButton> Button_Next;
  std::unique_ptr<TButton> Button_Cancel;
  std::unique_ptr<TButton> Button1;
  std::unique_ptr<TComboBox> ComboBox_ComPort;
  std::unique_ptr<TEdit> Edit_Path;
  std::unique_ptr<TLabel> Label_Progress;
  std::unique_ptr<TProgressBar> ProgressBar;
  std::unique_ptr<TLabel> Label_Complete;
  std::unique_ptr<TLabel> Label_Complete_Text;
  std::unique_ptr<TOpenDialog> OpenDialog1;
  // The buttons that Enter and Esc press, as the layout marks them.
  TButton* DefaultButton = nullptr;
  TButton* CancelButton = nullptr;
};

class WizardRecording;
struct CheckedJob;

// The wizard: six pages, a picture down the left and Back/Next/Cancel along the bottom.
// Its decisions live here; the face it is given only shows them.
class TForm_Main : public TMainForm, private TFormControls {
 public:
  // Page indexes of PageControl1.
  enum Page { WelcomePage, PortPage, FilePage, StartPage, ProgressPage, CompletionPage };

  // `arguments` is the program's command line as the operator gave it, program name first;
  // `machinePorts` are the serial ports the machine has.
  TForm_Main(TFormWindow& form, TControlFactory& factory, const std::vector<std::string>& arguments,
             const std::vector<host::SerialPortInfo>& machinePorts);
  ~TForm_Main() override;

  // What the worker does to the window, through the synchronized call.
  void SetProgressCaption(const std::string& text) override;
  void SetProgressPosition(std::int32_t percent) override;
  void ClickNextButton() override;
  void RunEnded(const TRunResult& result) override;

  void FormCreate(const std::vector<std::string>& arguments,
                  const std::vector<host::SerialPortInfo>& machinePorts);
  void FormCloseQuery(bool& CanClose);
  void UpdateNextButton();
  void Edit_PathChange();
  void Button1Click();
  void Button_NextClick();
  void Button_PrevClick();
  void Button_CancelClick();
  // Enter presses the button with the focus, or else the default button; Esc the cancel
  // button. A disabled button is not pressed.
  void FormDialogKey(DialogKey key, bool repeated);
  void StartUpdate();

  // Repeat mode: after each finished unit the wizard offers to program another.
  bool FRepeatMode = false;

 private:
  int CurrentPage() const { return PageControl1->ActivePageIndex(); }
  // After the fixed list, the machine's ports that it does not name already.
  void AddMachinePorts(const std::vector<host::SerialPortInfo>& machinePorts);
  void ShowOutcome();
  TButton* FocusedButton() const;
  void PlaceFocus();

  // The file page's file: an image as the loader takes it, or in production mode a job.
  bool LoadChosenFile();

  // Production mode: the file page takes only a job, which `job_` holds once checked.
  bool FProductionMode = false;
  std::unique_ptr<CheckedJob> job_;
  // Where each unit is recorded; none when recording is off.
  std::unique_ptr<WizardRecording> recording_;
};
