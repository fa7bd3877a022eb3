#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kavupdate/FormLayout.h"
#include "platform/host/PortList.h"

class TForm_Main;
class TMainThread;

// Drives one face's wizard window the way an operator does (clicks, typed keys, the
// close button) and reads back what the window shows. Controls are named as in the
// layout description. The same behaviour tests run through every face's driver.
class WizardDriver {
 public:
  virtual ~WizardDriver() = default;

  // The face's synchronized call, installed before a window opens.
  virtual TMainThread& MainThread() = 0;
  // Opens the wizard with this command line (the program name is put first) on a machine
  // with these serial ports, and shows it.
  virtual TForm_Main& Open(const std::vector<std::string>& arguments,
                           const std::vector<host::SerialPortInfo>& machinePorts) = 0;
  // Destroys the window, whatever it shows.
  virtual void Destroy() = 0;

  // The operator's actions. Clicking a control that is disabled or hidden fails the test.
  virtual void Click(std::string_view control) = 0;
  // Keys typed at the end of a box's text.
  virtual void Type(std::string_view control, const std::string& text) = 0;
  // Selects the whole text of a box and deletes it with a key.
  virtual void Erase(std::string_view control) = 0;
  enum class Key { Tab, Enter, Escape, Space };
  // A key pressed and let go, at the control with the keyboard focus.
  virtual void PressKey(Key key) = 0;
  // A key pressed and let go that the window system gives `control` whatever has the focus
  // now: one typed ahead, before a press moved the focus away from that control.
  virtual void PressKeyAt(std::string_view control, Key key) = 0;
  // What a key held down after its first press sends again.
  virtual void RepeatKey(Key key) = 0;
  // Alt and a letter: a button's or a label's accelerator.
  virtual void PressAlt(char letter) = 0;
  // The window's close button; the window decides whether it closes.
  virtual void PressCloseButton() = 0;

  // What the window shows. Texts are UTF-8 with line breaks as '\n'.
  virtual std::string Text(std::string_view control) = 0;
  virtual bool Enabled(std::string_view control) = 0;
  virtual int ProgressPosition() = 0;
  // True when the control and every control it sits in show.
  virtual bool Visible(std::string_view control) = 0;
  // The index of the page that shows, in the layout's order of sheets; -1 when none does.
  int VisiblePage() {
    int page = 0;
    for (const form_layout::Control& control : form_layout::Controls()) {
      if (control.kind != form_layout::Kind::TabSheet) continue;
      if (Visible(control.name)) return page;
      ++page;
    }
    return -1;
  }
  virtual bool IsOpen() = 0;
  // The caption as the window system gets it.
  virtual std::string Title() = 0;
  // The control with the keyboard focus; empty when none of the layout's.
  virtual std::string FocusedControl() = 0;
  // The items of a drop-down box, in order.
  virtual std::vector<std::string> Items(std::string_view control) = 0;

  struct Rect {
    int left, top, width, height;
    bool operator==(const Rect&) const = default;
  };
  // Place and size within the parent control.
  virtual Rect Geometry(std::string_view control) = 0;
  // True when a label is wide enough to show its whole text on one line.
  virtual bool ShowsWholeText(std::string_view control) = 0;
  // True when the last character of a box's text is in view.
  virtual bool ShowsEndOfText(std::string_view control) = 0;

  // A modal box as it showed.
  struct Box {
    std::string title;  // as the window system gets it
    std::string text;
    bool errorIcon = false;
    std::vector<std::string> buttons;
  };
  // Does `action`, answering the modal message box that shows meanwhile with its first
  // button; nullopt when none showed.
  virtual std::optional<Box> AnsweringBox(const std::function<void()>& action) = 0;
  std::optional<Box> ClickAnsweringBox(std::string_view control) {
    return AnsweringBox([&] { Click(control); });
  }

  // A file-open dialog as it showed.
  struct FileDialog {
    std::string title;                   // as the window system gets it
    std::vector<std::string> fileTypes;  // the names in its file-type box, in order
    std::string chosenFileType;
  };
  // Clicks `control`, then in the file-open dialog that shows types `fileName` into its
  // name box and confirms, or cancels it when `fileName` is empty; nullopt when none showed.
  virtual std::optional<FileDialog> ClickAnsweringFileDialog(std::string_view control,
                                                             const std::string& fileName) = 0;

  // Runs the window's event loop until `done` holds; false when `timeoutMs` passed first.
  virtual bool WaitUntil(const std::function<bool()>& done, int timeoutMs) = 0;
};

// The driver of the face this test program is built with.
std::unique_ptr<WizardDriver> MakeWizardDriver();
