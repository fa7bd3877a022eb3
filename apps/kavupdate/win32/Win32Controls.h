#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "apps/kavupdate/Controls.h"

// The control layer over Win32 windows. The window forwards the operator's clicks and
// edits to OnClick and OnChange; these adapters only show what the wizard decides.

class Win32Button final : public TButton {
 public:
  explicit Win32Button(HWND button) : button_(button) {}
  bool Enabled() const override;
  void SetEnabled(bool enabled) override;
  bool Focused() const override;
  void SetFocus() override;
  void SetCaption(const std::string& caption) override;

 private:
  HWND button_;
};

class Win32Label final : public TLabel {
 public:
  // `sizedToText`: the label takes the size of each new caption.
  Win32Label(HWND label, bool sizedToText) : label_(label), sizedToText_(sizedToText) {}
  void SetCaption(const std::string& caption) override;

 private:
  HWND label_;
  bool sizedToText_;
};

class Win32ComboBox final : public TComboBox {
 public:
  explicit Win32ComboBox(HWND box) : box_(box) {}
  std::string Text() const override;
  void SetItemIndex(int index) override;
  std::vector<std::string> Items() const override;
  void AddItem(const std::string& item) override;

 private:
  HWND box_;
};

class Win32Edit final : public TEdit {
 public:
  explicit Win32Edit(HWND edit) : edit_(edit) {}
  std::string Text() const override;
  void SetText(const std::string& text) override;
  void SetFocus() override;

 private:
  HWND edit_;
};

class Win32ProgressBar final : public TProgressBar {
 public:
  explicit Win32ProgressBar(HWND bar) : bar_(bar) {}
  void SetPosition(int position) override;

 private:
  HWND bar_;
};

// The sheets are child windows of which only the active one is visible.
class Win32PageControl final : public TPageControl {
 public:
  explicit Win32PageControl(std::vector<HWND> sheets) : sheets_(std::move(sheets)) {}
  int ActivePageIndex() const override { return active_; }
  void SetActivePageIndex(int index) override;

 private:
  std::vector<HWND> sheets_;
  int active_ = 0;
};

class Win32OpenDialog final : public TOpenDialog {
 public:
  explicit Win32OpenDialog(HWND owner) : owner_(owner) {}
  bool Execute() override;

 private:
  HWND owner_;
};

// Gives a label the size of its text in its font, keeping its place.
void FitLabelToText(HWND label);

// Asks the control's window to give it the focus, now or when the window is next active.
void FocusControl(HWND control);
