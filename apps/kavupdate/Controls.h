#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apps/kavupdate/FormLayout.h"

// The controls the wizard's behaviour works through, in the manner of the class library
// the wizard was designed for. A face (Qt, Win32) implements them over its own widgets
// and forwards the operator's actions to the events; the behaviour never sees a toolkit.
//
// Captions are UTF-8. The text of an edit or combo box is in the encoding the OS's
// narrow file functions take, since it names a file or a port.

class TButton {
 public:
  virtual ~TButton() = default;
  virtual bool Enabled() const = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // Whether the button is the control of its window that keys go to.
  virtual bool Focused() const = 0;
  virtual void SetFocus() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  // Run when the operator presses the button.
  std::function<void()> OnClick;
  // A press by the program: runs OnClick even while the button is disabled.
  void Click() {
    if (OnClick) OnClick();
  }
};

class TLabel {
 public:
  virtual ~TLabel() = default;
  // CR characters break lines.
  virtual void SetCaption(const std::string& caption) = 0;
};

// An editable drop-down box.
class TComboBox {
 public:
  virtual ~TComboBox() = default;
  virtual std::string Text() const = 0;
  virtual void SetItemIndex(int index) = 0;
  // Item texts are names like Text()'s.
  virtual std::vector<std::string> Items() const = 0;
  virtual void AddItem(const std::string& item) = 0;
};

class TEdit {
 public:
  virtual ~TEdit() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void SetFocus() = 0;
  // Run whenever the text changes, typed or set.
  std::function<void()> OnChange;
};

class TProgressBar {
 public:
  virtual ~TProgressBar() = default;
  virtual void SetPosition(int position) = 0;
};

// Pages with hidden tabs: only the active page's content shows.
class TPageControl {
 public:
  virtual ~TPageControl() = default;
  virtual int ActivePageIndex() const = 0;
  virtual void SetActivePageIndex(int index) = 0;
};

class TOpenDialog {
 public:
  virtual ~TOpenDialog() = default;
  // Pairs of "shown name|pattern", separated by '|'; the first pair is chosen first.
  std::string Filter;
  // Added to a typed name that has no extension.
  std::string DefaultExt;
  // The full name of the file the operator confirmed.
  std::string FileName;
  // Shows the dialog modally; true when the operator confirmed a file.
  virtual bool Execute() = 0;
};

// The keys a window gives its default and cancel buttons.
enum class DialogKey { Enter, Escape };

// The window itself.
class TFormWindow {
 public:
  virtual ~TFormWindow() = default;
  virtual void SetCaption(const std::string& caption) = 0;
  // Closes the window when OnCloseQuery allows it; closing the main window ends the program.
  virtual void Close() = 0;
  // The system's standard error box: error icon, one OK button, modal.
  virtual void ShowErrorBox(const std::string& title, const std::string& text) = 0;
  // The system's default beep.
  virtual void Beep() = 0;
  // Brings the window in front of other programs' windows.
  virtual void BringToFront() = 0;
  // Keys go to the window itself, where no control takes them.
  virtual void SetFocus() = 0;
  // Enter or Esc that the control with the focus does not use itself (an open drop-down
  // list does); `repeated` while the key is held down.
  std::function<void(DialogKey key, bool repeated)> OnDialogKey;
  // Asked before every close, whoever asks for it; sets its argument to false to refuse.
  std::function<void(bool& canClose)> OnCloseQuery;
};

// What a face supplies to build the window: the native control of each entry of the layout,
// and the adapters above over the entries the wizard's behaviour works through.
class TControlFactory {
 public:
  virtual ~TControlFactory() = default;
  // Entries come in the layout's order, so a control's parent is made before it.
  virtual void Make(const form_layout::Control& control) = 0;
  // Each is asked for once, after every entry is made.
  virtual std::unique_ptr<TPageControl> PageControl(const form_layout::Control& control) = 0;
  virtual std::unique_ptr<TButton> Button(const form_layout::Control& control) = 0;
  virtual std::unique_ptr<TComboBox> ComboBox(const form_layout::Control& control) = 0;
  virtual std::unique_ptr<TEdit> Edit(const form_layout::Control& control) = 0;
  virtual std::unique_ptr<TLabel> Label(const form_layout::Control& control) = 0;
  virtual std::unique_ptr<TProgressBar> ProgressBar(const form_layout::Control& control) = 0;
  virtual std::unique_ptr<TOpenDialog> OpenDialog() = 0;
};
