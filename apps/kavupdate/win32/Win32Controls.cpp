#include "apps/kavupdate/win32/Win32Controls.h"

#include <commctrl.h>

#include <vector>

#include "apps/windows/win32/Win32FileDialog.h"
#include "apps/windows/win32/Win32Text.h"
#include "platform/os/WideText.h"

bool Win32Button::Enabled() const { return ::IsWindowEnabled(button_) != FALSE; }

void Win32Button::SetEnabled(bool enabled) { ::EnableWindow(button_, enabled); }

bool Win32Button::Focused() const { return ::GetFocus() == button_; }

void Win32Button::SetFocus() { FocusControl(button_); }

void Win32Button::SetCaption(const std::string& caption) {
  ::SetWindowTextW(button_, os::Utf8ToWide(caption).c_str());
}

// A static control breaks lines at carriage returns as at line feeds, so the
// texts are shown as they are.
void Win32Label::SetCaption(const std::string& caption) {
  ::SetWindowTextW(label_, os::Utf8ToWide(caption).c_str());
  if (sizedToText_) FitLabelToText(label_);
}

std::string Win32ComboBox::Text() const { return os::WideToUtf8(WindowText(box_)); }

void Win32ComboBox::SetItemIndex(int index) { ::SendMessageW(box_, CB_SETCURSEL, index, 0); }

std::vector<std::string> Win32ComboBox::Items() const {
  std::vector<std::string> items;
  const auto count = ::SendMessageW(box_, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    std::wstring item(static_cast<std::size_t>(::SendMessageW(box_, CB_GETLBTEXTLEN, i, 0)), L'\0');
    ::SendMessageW(box_, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
    items.push_back(os::WideToUtf8(item));
  }
  return items;
}

void Win32ComboBox::AddItem(const std::string& item) {
  ::SendMessageW(box_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(os::Utf8ToWide(item).c_str()));
}

std::string Win32Edit::Text() const { return os::WideToUtf8(WindowText(edit_)); }

// The caret goes to the end, so that a long path shows its file name.
void Win32Edit::SetText(const std::string& text) {
  ::SetWindowTextW(edit_, os::Utf8ToWide(text).c_str());
  const auto end = static_cast<WPARAM>(::GetWindowTextLengthW(edit_));
  ::SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
  ::SendMessageW(edit_, EM_SCROLLCARET, 0, 0);
}

void Win32Edit::SetFocus() { FocusControl(edit_); }

void Win32ProgressBar::SetPosition(int position) { ::SendMessageW(bar_, PBM_SETPOS, position, 0); }

void Win32PageControl::SetActivePageIndex(int index) {
  const HWND shown = sheets_[static_cast<std::size_t>(index)];
  ::ShowWindow(shown, SW_SHOW);
  for (const HWND sheet : sheets_) {
    if (sheet != shown) ::ShowWindow(sheet, SW_HIDE);
  }
  active_ = index;
}

bool Win32OpenDialog::Execute() {
  const std::optional<std::string> chosen = AskForFileToOpen(owner_, Filter, DefaultExt, "");
  if (!chosen) return false;
  FileName = *chosen;
  return true;
}

void FitLabelToText(HWND label) {
  const HDC dc = ::GetDC(label);
  const HGDIOBJ previous =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
  const std::wstring text = WindowText(label);
  RECT size{};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &size,
              DT_CALCRECT | DT_EXPANDTABS | DT_NOCLIP);
  ::SelectObject(dc, previous);
  ::ReleaseDC(label, dc);
  ::SetWindowPos(label, nullptr, 0, 0, size.right, size.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FocusControl(HWND control) {
  ::SendMessageW(::GetAncestor(control, GA_ROOT), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control),
                 TRUE);
}
