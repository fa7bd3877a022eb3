// The wizard tests' driver for the Win32 face: window messages as a user's input makes
// them, pumped through the message loop's own pre-translation, and the controls' state
// read back with the API.
#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "apps/kavupdate/FormLayout.h"
#include "apps/kavupdate/win32/Win32MainThread.h"
#include "apps/kavupdate/win32/Win32Wizard.h"
#include "apps/windows/win32/Win32Text.h"
#include "core/worker/MainForm.h"
#include "platform/os/WideText.h"
#include "tests/apps/kavupdate/WizardDriver.h"

namespace {

std::string Utf8Text(HWND window) { return os::WideToUtf8(WindowText(window)); }

std::wstring ClassName(HWND window) {
  // Zero-filled, so a failed call yields an empty name, which matches no class.
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// The children of `parent`, all generations, in creation order.
std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> found;
  ::EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        // The callback captures nothing, as the API needs a plain function pointer, so the vector
        // travels through the LPARAM.
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// The visible dialog-class window of this thread: a message box or a file dialog.
HWND ShownDialog() {
  HWND found = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM result) {
        // "#32770" is the system's window class for dialogs. Only the current thread's windows are
        // searched, so the box must be opened on the test's own thread.
        if (ClassName(window) == L"#32770" && ::IsWindowVisible(window)) {
          *reinterpret_cast<HWND*>(result) = window;
          // Stops at the first match; with no match the result stays null.
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Answers the modal dialog that an action opens, from a thread timer, which runs inside
// the dialog's own modal loop.
class DialogAnswer {
 public:
  explicit DialogAnswer(std::function<void(HWND)> answer) : answer_(std::move(answer)) {
    // A timer callback without a window gets no user data, so it finds its object through this
    // static pointer. Only one DialogAnswer may therefore live at a time. It is set before the
    // timer starts.
    active_ = this;
    timer_ = ::SetTimer(nullptr, 0, 10, OnTimer);
  }
  ~DialogAnswer() {
    // Still set only if no dialog was answered. A timer message already queued can arrive after
    // the kill; it then finds `active_` null and does nothing.
    if (timer_) ::KillTimer(nullptr, timer_);
    active_ = nullptr;
  }
  DialogAnswer(const DialogAnswer&) = delete;
  DialogAnswer& operator=(const DialogAnswer&) = delete;

  bool Answered() const { return answered_; }

 private:
  static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
    DialogAnswer* self = active_;
    if (!self || self->answered_) return;
    const HWND dialog = ShownDialog();
    // The dialog is not up yet, so the timer keeps running and the next tick looks again.
    if (!dialog) return;
    ::KillTimer(nullptr, self->timer_);
    // The timer is ended and the flag set before the answer runs, because clicking a button can
    // dispatch more messages, and another tick must not answer a second time.
    self->timer_ = 0;
    self->answered_ = true;
    self->answer_(dialog);
  }

  static inline DialogAnswer* active_ = nullptr;
  std::function<void(HWND)> answer_;
  UINT_PTR timer_ = 0;
  bool answered_ = false;
};

class Win32WizardDriver final : public WizardDriver {
 public:
  Win32WizardDriver() {
    // The progress bar's window class has to be registered before a wizard can create one.
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                       ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&classes);
  }

  // Closing here, in the body, pumps the last messages while `mainThread_` still exists; the
  // members go only afterwards.
  ~Win32WizardDriver() override { Destroy(); }

  TMainThread& MainThread() override { return mainThread_; }

  TForm_Main& Open(const std::vector<std::string>& arguments,
                   const std::vector<host::SerialPortInfo>& machinePorts) override {
    std::vector<std::string> commandLine{"kavupdate.exe"};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    wizard_ = std::make_unique<TWin32Wizard>(commandLine, machinePorts, false);
    Form_Main = &wizard_->Form();
    wizard_->Show();
    ::SetForegroundWindow(wizard_->Window());
    // Handles what showing the window has queued, so that a test starts from a settled window.
    Pump();
    return wizard_->Form();
  }

  void Destroy() override {
    wizard_.reset();
    // With `wizard_` already null, the remaining messages skip the pre-translation and are
    // dispatched directly.
    Pump();
  }

  void Click(std::string_view control) override {
    const HWND button = Window(control);
    // A sent message reaches a window even when it is disabled or hidden, so what a user could not
    // click has to be ruled out first.
    if (!::IsWindowEnabled(button) || !::IsWindowVisible(button)) {
      ADD_FAILURE() << "cannot click " << control << ": disabled or hidden";
      return;
    }
    // A click is handled before it returns; pumping here would also run what a worker
    // hands over meanwhile, ahead of the test's next look.
    ::SendMessageW(button, BM_CLICK, 0, 0);
  }

  void Type(std::string_view control, const std::string& text) override {
    const HWND edit = EditOf(control);
    ::SetFocus(edit);
    // An empty selection at the end puts the caret there, so typing appends and replaces nothing.
    const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit));
    ::SendMessageW(edit, EM_SETSEL, end, static_cast<LPARAM>(end));
    // One message for each UTF-16 unit, with a repeat count of 1; they wait in the queue in order
    // until `Pump` runs them.
    for (const wchar_t key : os::Utf8ToWide(text)) ::PostMessageW(edit, WM_CHAR, key, 1);
    Pump();
  }

  void Erase(std::string_view control) override {
    const HWND edit = EditOf(control);
    ::SetFocus(edit);
    ::SendMessageW(edit, EM_SETSEL, 0, -1);
    // The selection from 0 to -1 covers the whole text, so a single Delete empties the field.
    PostKey(edit, WM_KEYDOWN, WM_KEYUP, VK_DELETE);
    Pump();
  }

  void PressKey(Key key) override {
    // Posted rather than sent, so that the key passes through `Pump` and the wizard's
    // pre-translation sees it before the control does.
    PostKey(KeyTarget(), WM_KEYDOWN, WM_KEYUP, VirtualKey(key));
    Pump();
  }

  void PressKeyAt(std::string_view control, Key key) override {
    // Aimed at the named control, or the edit field of a drop-down box, wherever the focus is.
    PostKey(EditOf(control), WM_KEYDOWN, WM_KEYUP, VirtualKey(key));
    Pump();
  }

  void RepeatKey(Key key) override {
    PostKey(KeyTarget(), WM_KEYDOWN, WM_KEYUP, VirtualKey(key), true);
    Pump();
  }

  void PressAlt(char letter) override {
    // A capital letter's character code is also its virtual key code, so the letter must be upper
    // case: 'a' is 0x61, which is the numeric keypad's 1.
    PostKey(KeyTarget(), WM_SYSKEYDOWN, WM_SYSKEYUP, static_cast<WPARAM>(letter));
    Pump();
  }

  void PressCloseButton() override { ::SendMessageW(Form(), WM_CLOSE, 0, 0); }

  std::string Text(std::string_view control) override {
    std::string text = Utf8Text(Window(control));
    // Line breaks held as a lone carriage return become line feeds, so "a\rb" reads as "a\nb".
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
  }

  bool Enabled(std::string_view control) override { return ::IsWindowEnabled(Window(control)); }

  int ProgressPosition() override {
    return static_cast<int>(::SendMessageW(Window("ProgressBar"), PBM_GETPOS, 0, 0));
  }

  bool Visible(std::string_view control) override {
    return ::IsWindowVisible(Window(control)) != FALSE;
  }

  bool IsOpen() override {
    // The wizard object can outlive its window, so the object, the handle and the visibility are
    // checked in that order.
    return wizard_ && wizard_->Window() && ::IsWindowVisible(wizard_->Window());
  }

  std::string Title() override { return Utf8Text(Form()); }

  std::string FocusedControl() override {
    // Climbs from the focused window, since focus may be in the edit field inside a drop-down box.
    // A window is not its own child, so the loop ends at the form.
    for (HWND window = ::GetFocus(); window && ::IsChild(Form(), window);
         window = ::GetParent(window)) {
      const int id = ::GetDlgCtrlID(window);
      for (const form_layout::Control& control : form_layout::Controls()) {
        if (ControlId(control.name) == id) return std::string(control.name);
      }
    }
    return {};
  }

  std::vector<std::string> Items(std::string_view control) override {
    return ComboItems(Window(control));
  }

  Rect Geometry(std::string_view control) override {
    const HWND window = Window(control);
    const UINT dpi = WindowDpi(Form());
    RECT shown;
    // The form is measured by its client area, which starts at 0,0. Other controls are taken in
    // screen coordinates and mapped to their parent, the rectangle being passed as two points.
    if (window == Form()) {
      ::GetClientRect(window, &shown);
    } else {
      ::GetWindowRect(window, &shown);
      ::MapWindowPoints(nullptr, ::GetParent(window), reinterpret_cast<POINT*>(&shown), 2);
    }
    // Brings pixels back to the 96 dpi layout: at 144 dpi, 150 pixels become 100.
    const auto unscaled = [dpi](LONG length) {
      return ::MulDiv(static_cast<int>(length), 96, static_cast<int>(dpi));
    };
    return {unscaled(shown.left), unscaled(shown.top), unscaled(shown.right - shown.left),
            unscaled(shown.bottom - shown.top)};
  }

  bool ShowsWholeText(std::string_view control) override {
    const HWND label = Window(control);
    const std::wstring text = WindowText(label);
    const HDC dc = ::GetDC(label);
    // A fresh device context has a default font, so the label's own is selected for measuring and
    // the previous one put back before the release.
    const HGDIOBJ previous =
        ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    // Measuring starts at 0,0, so `right` and `bottom` end up as the width and height that the
    // text needs on one line.
    RECT needed{};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    ::SelectObject(dc, previous);
    ::ReleaseDC(label, dc);
    RECT shown;
    ::GetClientRect(label, &shown);
    return shown.right >= needed.right && shown.bottom >= needed.bottom;
  }

  bool ShowsEndOfText(std::string_view control) override {
    const HWND edit = EditOf(control);
    const int length = ::GetWindowTextLengthW(edit);
    // An empty field has no last character to ask about and counts as shown.
    if (length == 0) return true;
    const LRESULT last = ::SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(length - 1), 0);
    RECT shown;
    ::GetClientRect(edit, &shown);
    // The coordinate is signed: a character scrolled off to the left at -5 would read as 65531
    // without the cast to short.
    const int left = static_cast<short>(LOWORD(last));
    return last != -1 && left >= shown.left && left < shown.right;
  }

  std::optional<Box> AnsweringBox(const std::function<void()>& action) override {
    Box seen;
    // Must exist before `action` runs, because `action` does not return until the box is closed;
    // its destructor ends the timer if none appeared.
    const DialogAnswer answer([&seen](HWND box) {
      seen.title = Utf8Text(box);
      HWND firstButton = nullptr;
      for (const HWND child : Descendants(box)) {
        if (!::IsWindowVisible(child)) continue;
        const std::wstring kind = ClassName(child);
        if (kind == WC_BUTTONW) {
          seen.buttons.push_back(Utf8Text(child));
          if (!firstButton) firstButton = child;
        } else if (kind == WC_STATICW && (::GetWindowLongW(child, GWL_STYLE) & SS_ICON)) {
          // The error icon is a shared system icon, so the same handle means the same picture.
          seen.errorIcon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0)) ==
                           ::LoadIconW(nullptr, IDI_ERROR);
        } else if (kind == WC_STATICW) {
          seen.text += Utf8Text(child);
        }
      }
      // Clicked after the loop, since this closes the box and its children could no longer be
      // read.
      if (firstButton) ::SendMessageW(firstButton, BM_CLICK, 0, 0);
    });
    action();
    if (!answer.Answered()) return std::nullopt;
    return seen;
  }

  std::optional<FileDialog> ClickAnsweringFileDialog(std::string_view control,
                                                     const std::string& fileName) override {
    FileDialog seen;
    const DialogAnswer answer([&seen, &fileName](HWND dialog) {
      seen.title = Utf8Text(dialog);
      const HWND types = ::GetDlgItem(dialog, cmb1);
      seen.fileTypes = ComboItems(types);
      const auto chosen = ::SendMessageW(types, CB_GETCURSEL, 0, 0);
      // The index is -1 when nothing is selected; the chosen type then stays empty.
      if (chosen >= 0 && static_cast<std::size_t>(chosen) < seen.fileTypes.size()) {
        seen.chosenFileType = seen.fileTypes[static_cast<std::size_t>(chosen)];
      }
      if (fileName.empty()) {
        ::SendMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
        return;
      }
      // The name field is a combo box (cmb13) in some dialog styles and a plain edit (edt1) in
      // others, so the second is tried when the first is missing.
      HWND name = ::GetDlgItem(dialog, cmb13);
      if (!name) name = ::GetDlgItem(dialog, edt1);
      ::SetWindowTextW(name, os::Utf8ToWide(fileName).c_str());
      ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    // The click returns only after the dialog has closed, so the answer above has run by the next
    // line.
    Click(control);
    if (!answer.Answered()) return std::nullopt;
    return seen;
  }

  bool WaitUntil(const std::function<bool()>& done, int timeoutMs) override {
    const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
      // Messages run before each check, and the check comes before the deadline, so even a timeout
      // of 0 pumps and tests once. The wait below sleeps at most 5 ms at a time.
      Pump();
      if (done()) return true;
      if (::GetTickCount64() >= deadline) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
  }

 private:
  static std::vector<std::string> ComboItems(HWND box) {
    std::vector<std::string> items;
    const auto count = ::SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (WPARAM i = 0; static_cast<LRESULT>(i) < count; ++i) {
      // The reported length leaves out the terminating null that the copy writes, hence the extra
      // character; the resize then drops it again.
      std::wstring item(static_cast<std::size_t>(::SendMessageW(box, CB_GETLBTEXTLEN, i, 0)) + 1,
                        L'\0');
      item.resize(static_cast<std::size_t>(
          ::SendMessageW(box, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()))));
      items.push_back(os::WideToUtf8(item));
    }
    return items;
  }

  // Runs what is queued, through the same pre-translation as the program's loop.
  void Pump() {
    MSG message;
    // Goes on until the queue is empty, including messages that handlers post meanwhile, and never
    // waits for new ones.
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!(wizard_ && wizard_->PreTranslate(message))) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
  }

  static WPARAM VirtualKey(Key key) {
    switch (key) {
      case Key::Tab:
        return VK_TAB;
      case Key::Enter:
        return VK_RETURN;
      case Key::Escape:
        return VK_ESCAPE;
      case Key::Space:
        return VK_SPACE;
    }
    return 0;
  }

  // `held`: the key was down already, so this press is its repeat.
  static void PostKey(HWND target, UINT down, UINT up, WPARAM key, bool held = false) {
    // The low word is the repeat count, 1, and the scan code starts at bit 16. Tab, scan code
    // 0x0F, goes down as 0x000F0001 and up as 0xC00F0001.
    const auto scanCode = static_cast<LPARAM>(::MapVirtualKeyW(static_cast<UINT>(key), 0)) << 16;
    // The context code (bit 29) marks a key pressed with Alt.
    const LPARAM alt = down == WM_SYSKEYDOWN ? LPARAM{1} << 29 : 0;
    // Bit 30 says the key was down before the message. A release sets it together with bit 31,
    // which marks the key going up.
    const LPARAM previous = held ? LPARAM{1} << 30 : 0;
    ::PostMessageW(target, down, key, 1 | scanCode | alt | previous);
    ::PostMessageW(target, up, key, 1 | scanCode | alt | (LPARAM{3} << 30));
  }

  HWND Form() {
    if (!wizard_ || !wizard_->Window()) {
      ADD_FAILURE() << "the wizard is not open";
      // Going on with a null handle would misdirect the input, as PostMessageW then posts to the
      // thread's queue.
      std::abort();
    }
    return wizard_->Window();
  }

  HWND Window(std::string_view name) {
    if (name == form_layout::FormName) return Form();
    const int id = ControlId(name);
    for (const HWND child : Descendants(Form())) {
      // Children are found by the id derived from the layout name. An id of 0 is never matched,
      // since windows without an id of their own report 0 too.
      if (id != 0 && ::GetDlgCtrlID(child) == id) return child;
    }
    ADD_FAILURE() << "no control " << name;
    std::abort();
  }

  // The window that takes typed keys: a drop-down box's edit field, or the box itself.
  HWND EditOf(std::string_view control) {
    const HWND window = Window(control);
    COMBOBOXINFO box{};
    // GetComboBoxInfo fails unless the structure's size is filled in first.
    box.cbSize = sizeof box;
    if (ClassName(window) == WC_COMBOBOXW && ::GetComboBoxInfo(window, &box)) return box.hwndItem;
    return window;
  }

  HWND KeyTarget() {
    const HWND focus = ::GetFocus();
    // Focus may be nowhere or outside the wizard; keys then go to the form, so they still reach
    // its message handling.
    return focus && ::IsChild(Form(), focus) ? focus : Form();
  }

  // Declared first and so destroyed last, after the wizard that is built later.
  TWin32MainThread mainThread_;
  std::unique_ptr<TWin32Wizard> wizard_;
};

}  // namespace

std::unique_ptr<WizardDriver> MakeWizardDriver() { return std::make_unique<Win32WizardDriver>(); }
