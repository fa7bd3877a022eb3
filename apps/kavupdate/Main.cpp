#include "apps/kavupdate/Main.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "apps/kavupdate/FormLayout.h"
#include "apps/kavupdate/WizardRecording.h"
#include "apps/windows/WindowLook.h"
#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "core/worker/Completion.h"
#include "platform/host/Console.h"
#include "platform/host/Environment.h"
#include "services/image/CheckedImage.h"
#include "services/job/BenchTrust.h"
#include "services/job/Job.h"
#include "services/job/VersionRule.h"
#include "services/runs/WorkerEvents.h"
#include "services/text/ShownText.h"

namespace {

// An entry of the layout that the behaviour works through.
const form_layout::Control& Entry(std::string_view name) { return *form_layout::Find(name); }

constexpr char NextCaption[] = "次へ(&N) >";
constexpr char DoneCaption[] = "完了";
constexpr char AnotherUnitCaption[] = "もう1枚書く";
constexpr char TryAgainText[] =
    "ファームウェアをもう一度更新する場合は、[戻る]をクリックしてください。";
// Said only when a unit's record is kept nowhere: neither the record nor its spool took it.
constexpr char UnrecordedText[] =
    "この台の記録を保存できませんでした。記録の保存先とディスクの空きを確認してください。";

}  // namespace

TFormControls::TFormControls(TFormWindow& form, TControlFactory& factory) : Form(form) {
  for (const form_layout::Control& control : form_layout::Controls()) factory.Make(control);
  PageControl1 = factory.PageControl(Entry("PageControl1"));
  for (auto [name, button] : {std::pair{"Button_Prev", &Button_Prev},
                              {"Button_Next", &Button_Next},
                              {"Button_Cancel", &Button_Cancel},
                              {"Button1", &Button1}}) {
    const form_layout::Control& entry = Entry(name);
    *button = factory.Button(entry);
    if (entry.options & form_layout::DefaultButton) DefaultButton = button->get();
    if (entry.options & form_layout::CancelButton) CancelButton = button->get();
  }
  ComboBox_ComPort = factory.ComboBox(Entry("ComboBox_ComPort"));
  Edit_Path = factory.Edit(Entry("Edit_Path"));
  Label_Progress = factory.Label(Entry("Label_Progress"));
  ProgressBar = factory.ProgressBar(Entry("ProgressBar"));
  Label_Complete = factory.Label(Entry("Label_Complete"));
  Label_Complete_Text = factory.Label(Entry("Label_Complete_Text"));
  OpenDialog1 = factory.OpenDialog();
}

TForm_Main::TForm_Main(TFormWindow& form, TControlFactory& factory,
                       const std::vector<std::string>& arguments,
                       const std::vector<host::SerialPortInfo>& machinePorts)
    : TFormControls(form, factory) {
  Form.OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
  Form.OnDialogKey = [this](DialogKey key, bool repeated) { FormDialogKey(key, repeated); };
  Button_Next->OnClick = [this] { Button_NextClick(); };
  Button_Prev->OnClick = [this] { Button_PrevClick(); };
  Button_Cancel->OnClick = [this] { Button_CancelClick(); };
  Button1->OnClick = [this] { Button1Click(); };
  Edit_Path->OnChange = [this] { Edit_PathChange(); };
  OpenDialog1->Filter = window_look::OpenDialogFilter;
  OpenDialog1->DefaultExt = window_look::OpenDialogDefaultExt;
  FormCreate(arguments, machinePorts);
}

TForm_Main::~TForm_Main() = default;

void TForm_Main::SetProgressCaption(const std::string& text) {
  Label_Progress->SetCaption(text);
  if (recording_) recording_->Take(StatusEventOf(text));
}

void TForm_Main::SetProgressPosition(std::int32_t percent) { ProgressBar->SetPosition(percent); }

void TForm_Main::ClickNextButton() { Button_Next->Click(); }

void TForm_Main::RunEnded(const TRunResult& result) {
  TRunResult judged = result;
  if (job_) HoldToVersionAfter(judged, job_->manifest.versionAfter);
  if (judged.outcome != result.outcome) {
    // The completion page shows the job's failure as the worker's own.
    UpdateFailed = true;
    ErrorText = judged.errorText;
    std::cerr << "kavupdate: " << ShownText(judged.problem) << std::endl;
  }
  if (recording_) recording_->Take(ResultEventOf(judged));
}

void TForm_Main::FormCreate(const std::vector<std::string>& arguments,
                            const std::vector<host::SerialPortInfo>& machinePorts) {
  FRepeatMode = arguments.size() > 1 && arguments[1] == "REPEAT";
  FProductionMode = ProductionMode();
  if (FProductionMode) {
    OpenDialog1->Filter = window_look::JobDialogFilter;
    OpenDialog1->DefaultExt = window_look::JobDialogDefaultExt;
  }
  if (const RecordPlace place = RecordPlaceOf(host::EnvironmentVariable(RecordVariable));
      !place.off) {
    recording_ = std::make_unique<WizardRecording>(place.where);
  }
  Form.SetCaption(ApplicationTitle);
  AddMachinePorts(machinePorts);
  ComboBox_ComPort->SetItemIndex(0);
  PlaceFocus();
}

void TForm_Main::AddMachinePorts(const std::vector<host::SerialPortInfo>& machinePorts) {
  const std::vector<std::string> listed = ComboBox_ComPort->Items();
  for (const host::SerialPortInfo& port : machinePorts) {
    if (std::find(listed.begin(), listed.end(), port.device) == listed.end()) {
      ComboBox_ComPort->AddItem(port.device);
    }
  }
}

void TForm_Main::FormCloseQuery(bool& CanClose) { CanClose = CurrentPage() != ProgressPage; }

void TForm_Main::UpdateNextButton() {
  if (CurrentPage() == FilePage) Button_Next->SetEnabled(!Edit_Path->Text().empty());
}

void TForm_Main::Edit_PathChange() { UpdateNextButton(); }

// After a confirmed file the keys go to the path box, where Enter goes on as 次へ does; a
// cancelled dialog leaves the focus where it was.
void TForm_Main::Button1Click() {
  if (!OpenDialog1->Execute()) return;
  Edit_Path->SetText(OpenDialog1->FileName);
  Edit_Path->SetFocus();
}

void TForm_Main::Button_NextClick() {
  if (CurrentPage() == FilePage && !LoadChosenFile()) {
    Form.ShowErrorBox("エラー", "ファームウェアが読み込めません");
    return;
  }
  Button_Prev->SetEnabled(true);
  if (CurrentPage() == CompletionPage && !FRepeatMode) {
    Form.Close();
    return;
  }
  PageControl1->SetActivePageIndex(CurrentPage() == CompletionPage ? StartPage : CurrentPage() + 1);
  if (CurrentPage() != CompletionPage) {
    Button_Next->SetCaption(NextCaption);
  } else {
    Form.Beep();
    Form.BringToFront();
    ShowOutcome();
    if (recording_ && recording_->Unsaved()) Form.ShowErrorBox("エラー", UnrecordedText);
    if (FRepeatMode) {
      Button_Next->SetCaption(AnotherUnitCaption);
      Button_Cancel->SetEnabled(true);
      Button_Prev->SetEnabled(true);
      Button_Next->SetEnabled(true);
    }
  }
  if (CurrentPage() == ProgressPage) {
    ProgressBar->SetPosition(0);
    Button_Prev->SetEnabled(false);
    Button_Next->SetEnabled(false);
    StartUpdate();
  }
  UpdateNextButton();
  PlaceFocus();
}

bool TForm_Main::LoadChosenFile() {
  const std::string path = UnquotedPath(Edit_Path->Text());
  if (!FProductionMode) return LoadFirmwareImage(path);
  job_.reset();
  Result<CheckedJob> job = IsJobFile(path) ? CheckJob(path, BenchTrustFolder())
                                           : Result<CheckedJob>(Refused(BareImageInProduction()));
  // The wizard has no place for a unit's serial.
  if (job && RequiresSerial(job->manifest)) {
    job = Refused("the job names each unit by its serial, which kavflash --ask-unit takes");
  }
  if (!job) {
    std::cerr << "kavupdate: " << ShownText(path + ": " + job.Reason()) << std::endl;
    return false;
  }
  job_ = std::make_unique<CheckedJob>(std::move(job).Value());
  return true;
}

void TForm_Main::ShowOutcome() {
  const CompletionTexts texts = LastCompletionTexts(host::Cp932ToUtf8(DeviceVersion), TryAgainText);
  const bool succeeded = LastUpdateOutcome() == UpdateOutcome::Success;
  Label_Complete->SetCaption(texts.heading);
  Label_Complete_Text->SetCaption(texts.body);
  Button_Next->SetCaption(DoneCaption);
  Button_Next->SetEnabled(succeeded);
  Button_Prev->SetEnabled(!succeeded);
  Button_Cancel->SetEnabled(!succeeded);
}

void TForm_Main::Button_PrevClick() {
  if (CurrentPage() == CompletionPage) {
    PageControl1->SetActivePageIndex(StartPage);
    Button_Next->SetCaption(NextCaption);
    Button_Prev->SetEnabled(true);
    Button_Next->SetEnabled(true);
  } else {
    Button_Next->SetCaption(NextCaption);
    PageControl1->SetActivePageIndex(CurrentPage() - 1);
    Button_Next->SetEnabled(true);
    Button_Prev->SetEnabled(CurrentPage() != WelcomePage);
    UpdateNextButton();
  }
  PlaceFocus();
}

void TForm_Main::Button_CancelClick() {
  if (CurrentPage() == ProgressPage) {
    AbortRequested = true;
    Button_Cancel->SetEnabled(false);
    PlaceFocus();
  } else {
    Form.Close();
  }
}

// A held key acts once: the Enter that moves on a page must not go on to press what the
// next page offers.
void TForm_Main::FormDialogKey(DialogKey key, bool repeated) {
  if (repeated) return;
  TButton* button = CancelButton;
  if (key == DialogKey::Enter) {
    button = FocusedButton();
    if (!button) button = DefaultButton;
  }
  if (button->Enabled()) button->Click();
}

TButton* TForm_Main::FocusedButton() const {
  for (TButton* button :
       {Button_Prev.get(), Button_Next.get(), Button_Cancel.get(), Button1.get()}) {
    if (button->Focused()) return button;
  }
  return nullptr;
}

// Where keys go after a press: into the path box on the file page; on the progress page to
// the window itself, where Enter and Space press nothing, so that an Enter out of habit cannot
// cancel the write (Esc still does, and Tab still reaches Cancel); on the completion page to
// the first way on; elsewhere they stay on a button that can still be pressed, or else go to
// the first of Next and Back that can. Only the operator puts the focus on Cancel.
void TForm_Main::PlaceFocus() {
  switch (CurrentPage()) {
    case FilePage:
      Edit_Path->SetFocus();
      return;
    case ProgressPage:
      Form.SetFocus();
      return;
    case CompletionPage:
      break;
    default:
      if (const TButton* focused = FocusedButton(); focused && focused->Enabled()) return;
  }
  for (TButton* button : {Button_Next.get(), Button_Prev.get()}) {
    if (button->Enabled()) {
      button->SetFocus();
      return;
    }
  }
  Form.SetFocus();
}

void TForm_Main::StartUpdate() {
  const std::string port = ComboBox_ComPort->Text();
  if (recording_) recording_->Start(port, UnquotedPath(Edit_Path->Text()), job_.get());
  ::StartUpdate(port);
}
