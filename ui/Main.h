#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <string>

#include "ui_Main.h"
#include "worker/MainForm.h"

// The wizard: six pages, a picture down the left and Back/Next/Cancel along the bottom.
// Its controls are the members of Ui_TForm_Main, named as in Main.ui.
class TForm_Main : public QWidget, public TMainForm, public Ui_TForm_Main {
  Q_OBJECT

 public:
  // Page indexes of PageControl1.
  enum Page { WelcomePage, PortPage, FilePage, StartPage, ProgressPage, CompletionPage };

  // `arguments` is the program's command line, program name first.
  explicit TForm_Main(const QStringList& arguments, QWidget* parent = nullptr);

  // What the worker does to the window, through the synchronized call.
  void SetProgressCaption(const std::string& text) override;
  void SetProgressPosition(std::int32_t percent) override;
  void ClickNextButton() override;

  void FormCreate(const QStringList& arguments);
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

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  int CurrentPage() const { return PageControl1->currentIndex(); }
  void ShowOutcome();
};
