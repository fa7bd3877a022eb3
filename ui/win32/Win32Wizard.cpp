#include "ui/win32/Win32Wizard.h"

#include <commctrl.h>

#include <array>
#include <map>

#include "ui/FormLayout.h"
#include "ui/win32/Win32Controls.h"
#include "ui/win32/Win32Text.h"

namespace {

using form_layout::Kind;

constexpr wchar_t FormClass[] = L"KavWizardForm";
// Panels, the page control, its sheets and the bevel.
constexpr wchar_t PaneClass[] = L"KavWizardPane";
constexpr int FirstControlId = 100;
constexpr int PageCount = 6;
// There is no sizing border, so the operator cannot resize the window. FrameSize computes with
// these same styles; a window created with others would get the wrong client area.
constexpr DWORD FormStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// At 144 dots per inch a length of 100 becomes 150. MulDiv rounds to the nearest pixel, where an
// integer division would cut the fraction off.
int Scaled(int length, UINT dpi) { return ::MulDiv(length, static_cast<int>(dpi), 96); }

// A user32 function of newer Windows, or nullptr where it is missing.
template <typename Function>
Function User32(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

SIZE FrameSize(UINT dpi) {
  static const auto adjustForDpi =
      User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, Scaled(form_layout::ClientWidth, dpi), Scaled(form_layout::ClientHeight, dpi)};
  if (adjustForDpi) {
    adjustForDpi(&frame, FormStyle, FALSE, FormExStyle, dpi);
  } else {
    ::AdjustWindowRectEx(&frame, FormStyle, FALSE, FormExStyle);
  }
  // Adjusting moves the left and top edges below zero, so the outer size is the distance between
  // the edges, not the right and bottom values alone.
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The edge a pane draws is kept in its user data: the edge type in the low word, the
// sides in the high word.
LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // A control notifies its direct parent, which may be a panel or a sheet. Passing the message
    // to the root window brings a nested button's click to OnCommand.
    case WM_COMMAND:
    case WM_NOTIFY:
      return ::SendMessageW(::GetAncestor(pane, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint is called for a pane without an edge too: it validates the area, and without
      // that WM_PAINT would keep coming.
      const HDC dc = ::BeginPaint(pane, &paint);
      const auto edge = static_cast<DWORD>(::GetWindowLongPtrW(pane, GWLP_USERDATA));
      if (edge != 0) {
        RECT area;
        ::GetClientRect(pane, &area);
        ::DrawEdge(dc, &area, LOWORD(edge), HIWORD(edge));
      }
      ::EndPaint(pane, &paint);
      return 0;
    }
    default:
      return ::DefWindowProcW(pane, message, wParam, lParam);
  }
}

void RegisterClasses(HINSTANCE instance, WNDPROC formProc) {
  WNDCLASSEXW windowClass{};
  if (::GetClassInfoExW(instance, FormClass, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpfnWndProc = formProc;
  windowClass.lpszClassName = FormClass;
  ::RegisterClassExW(&windowClass);
  windowClass.lpfnWndProc = PaneProc;
  windowClass.lpszClassName = PaneClass;
  ::RegisterClassExW(&windowClass);
}

struct WindowKind {
  const wchar_t* windowClass;
  DWORD style;
  DWORD exStyle;
};

WindowKind KindOf(const form_layout::Control& control) {
  switch (control.kind) {
    case Kind::Panel:
    case Kind::PageControl:
    case Kind::TabSheet:
      return {PaneClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT};
    case Kind::Bevel:
      return {PaneClass, 0, 0};
    case Kind::Image:
      return {WC_STATICW, SS_BITMAP | SS_REALSIZECONTROL, 0};
    case Kind::Label:
      if (control.options & form_layout::CentredText) return {WC_STATICW, SS_CENTER, 0};
      return {
          WC_STATICW,
          static_cast<DWORD>(control.options & form_layout::WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP),
          0};
    case Kind::Button:
      return {WC_BUTTONW, BS_PUSHBUTTON, 0};
    case Kind::ComboBox:
      return {WC_COMBOBOXW, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL, 0};
    case Kind::Edit:
      return {WC_EDITW, ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case Kind::ProgressBar:
      return {PROGRESS_CLASSW, 0, 0};
  }
  return {PaneClass, 0, 0};
}

// The closed box of an editable drop-down box is as high as its edit field makes it.
void SetClosedHeight(HWND box, int height) {
  RECT shown;
  ::GetWindowRect(box, &shown);
  // The box is higher than its edit field by its borders, so the field gets its present height
  // plus what the box lacks. With a field of 16, a box of 22 and a wanted height of 25, that is 16
  // + 25 - 22 = 19. The index -1 means the field, not the list's items.
  const LRESULT wanted = ::SendMessageW(box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0) +
                         height - (shown.bottom - shown.top);
  ::SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), wanted);
  // Wine keeps the field's height with its padding added; that is taken back out.
  const LRESULT kept = ::SendMessageW(box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  // If 19 was asked for and 25 is kept, the padding is 6; asking for 19 - 6 = 13 then ends at 19.
  if (kept != wanted) {
    ::SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), wanted - (kept - wanted));
  }
}

}  // namespace

int ControlId(std::string_view name) {
  const auto controls = form_layout::Controls();
  // The third layout entry gets 102. Of entries with the same name the first wins.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].name == name) return FirstControlId + static_cast<int>(i);
  }
  return 0;
}

UINT WindowDpi(HWND window) {
  static const auto getDpiForWindow = User32<UINT(WINAPI*)(HWND)>("GetDpiForWindow");
  if (getDpiForWindow) return getDpiForWindow(window);
  // Windows before 10 know only the system's setting.
  const HDC screen = ::GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(::GetDeviceCaps(screen, LOGPIXELSY));
  ::ReleaseDC(nullptr, screen);
  return dpi;
}

struct TWin32Wizard::Controls {
  HWND Get(std::string_view name) const { return windows.at(ControlId(name) - FirstControlId); }

  // In the order of the layout description.
  std::vector<HWND> windows;
  std::array<HWND, PageCount> sheets{};
  HBITMAP picture = nullptr;
  std::map<int, TButton*> buttons;
  std::unique_ptr<Win32PageControl> PageControl1;
  std::unique_ptr<Win32Button> Button_Prev, Button_Next, Button_Cancel, Button1;
  std::unique_ptr<Win32ComboBox> ComboBox_ComPort;
  std::unique_ptr<Win32Edit> Edit_Path;
  std::unique_ptr<Win32Label> Label_Progress, Label_Complete, Label_Complete_Text;
  std::unique_ptr<Win32ProgressBar> ProgressBar;
  std::unique_ptr<Win32OpenDialog> OpenDialog1;
};

TWin32Wizard::TWin32Wizard(const std::vector<std::string>& arguments, bool endsProgram)
    : endsProgram_(endsProgram), controls_(std::make_unique<Controls>()) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterClasses(instance, FormProc);
  ::CreateWindowExW(FormExStyle, FormClass, Widen(form_layout::FormName).c_str(), FormStyle,
                    CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);

  Controls& c = *controls_;
  std::map<std::string_view, HWND> byName{{form_layout::FormName, window_}};
  int sheet = 0;
  for (const form_layout::Control& control : form_layout::Controls()) {
    const WindowKind kind = KindOf(control);
    DWORD style = WS_CHILD | kind.style;
    // Of the sheets only the first shows at start.
    if (control.kind != Kind::TabSheet || sheet == 0) style |= WS_VISIBLE;
    if (control.options & form_layout::TabStop) style |= WS_TABSTOP;
    if (control.options & form_layout::Disabled) style |= WS_DISABLED;
    const HWND window = ::CreateWindowExW(
        kind.exStyle, kind.windowClass, Widen(control.caption).c_str(), style, 0, 0, 0, 0,
        byName.at(control.parent),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(control.name))), instance, nullptr);
    switch (control.kind) {
      case Kind::TabSheet:
        c.sheets.at(static_cast<std::size_t>(sheet++)) = window;
        break;
      case Kind::Bevel:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, MAKELONG(EDGE_ETCHED, BF_TOP));
        break;
      case Kind::Panel:
        if (control.options & form_layout::LoweredBevel) {
          ::SetWindowLongPtrW(window, GWLP_USERDATA, MAKELONG(BDR_SUNKENOUTER, BF_RECT));
        }
        break;
      case Kind::Image:
        c.picture = static_cast<HBITMAP>(
            ::LoadImageW(instance, L"WIZARD", IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        ::SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(c.picture));
        break;
      case Kind::ComboBox:
        for (std::string_view item : control.items) {
          ::SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
        }
        break;
      case Kind::ProgressBar:
        ::SendMessageW(window, PBM_SETRANGE32, 0, 100);
        break;
      default:
        break;
    }
    byName[control.name] = window;
    c.windows.push_back(window);
  }

  c.PageControl1 = std::make_unique<Win32PageControl>(c.sheets.data(), PageCount);
  c.Button_Prev = std::make_unique<Win32Button>(c.Get("Button_Prev"));
  c.Button_Next = std::make_unique<Win32Button>(c.Get("Button_Next"));
  c.Button_Cancel = std::make_unique<Win32Button>(c.Get("Button_Cancel"));
  c.Button1 = std::make_unique<Win32Button>(c.Get("Button1"));
  c.buttons = {{ControlId("Button_Prev"), c.Button_Prev.get()},
               {ControlId("Button_Next"), c.Button_Next.get()},
               {ControlId("Button_Cancel"), c.Button_Cancel.get()},
               {ControlId("Button1"), c.Button1.get()}};
  c.ComboBox_ComPort = std::make_unique<Win32ComboBox>(c.Get("ComboBox_ComPort"));
  c.Edit_Path = std::make_unique<Win32Edit>(c.Get("Edit_Path"));
  c.Label_Progress = std::make_unique<Win32Label>(c.Get("Label_Progress"), false);
  c.Label_Complete = std::make_unique<Win32Label>(c.Get("Label_Complete"), true);
  c.Label_Complete_Text = std::make_unique<Win32Label>(c.Get("Label_Complete_Text"), false);
  c.ProgressBar = std::make_unique<Win32ProgressBar>(c.Get("ProgressBar"));
  c.OpenDialog1 = std::make_unique<Win32OpenDialog>(window_);

  Scale(WindowDpi(window_));
  // Centred on the primary monitor's work area.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  RECT frame;
  ::GetWindowRect(window_, &frame);
  ::SetWindowPos(window_, nullptr,
                 (monitor.rcWork.left + monitor.rcWork.right - (frame.right - frame.left)) / 2,
                 (monitor.rcWork.top + monitor.rcWork.bottom - (frame.bottom - frame.top)) / 2, 0,
                 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  form_ = std::make_unique<TForm_Main>(
      TFormControls{*this, *c.PageControl1, *c.Button_Prev, *c.Button_Next, *c.Button_Cancel,
                    *c.Button1, *c.ComboBox_ComPort, *c.Edit_Path, *c.Label_Progress,
                    *c.ProgressBar, *c.Label_Complete, *c.Label_Complete_Text, *c.OpenDialog1},
      arguments);
}

TWin32Wizard::~TWin32Wizard() {
  if (window_) ::DestroyWindow(window_);
  if (font_) ::DeleteObject(font_);
  if (controls_->picture) ::DeleteObject(controls_->picture);
}

void TWin32Wizard::Show() {
  ::ShowWindow(window_, SW_SHOW);
  ::UpdateWindow(window_);
}

bool TWin32Wizard::PreTranslate(MSG& message) {
  return window_ && ::IsDialogMessageW(window_, &message);
}

void TWin32Wizard::Scale(UINT dpi) {
  const HFONT font =
      ::CreateFontW(-Scaled(form_layout::FontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, Widen(form_layout::FontName).c_str());
  const auto controls = form_layout::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const form_layout::Control& control = controls[i];
    const HWND window = controls_->windows[i];
    ::SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    const int left = Scaled(control.left, dpi), top = Scaled(control.top, dpi);
    const int width = Scaled(control.width, dpi), height = Scaled(control.height, dpi);
    if (control.kind == Kind::ComboBox) {
      // The height given is the dropped-down list's; the closed box is set apart.
      const auto item = static_cast<int>(::SendMessageW(window, CB_GETITEMHEIGHT, 0, 0));
      ::SetWindowPos(window, nullptr, left, top, width,
                     height + item * static_cast<int>(control.items.size()) + Scaled(4, dpi),
                     SWP_NOZORDER | SWP_NOACTIVATE);
      SetClosedHeight(window, height);
    } else {
      ::SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
      if (control.kind == Kind::Label && control.width == 0) FitLabelToText(window);
    }
  }
  if (font_) ::DeleteObject(font_);
  font_ = font;
  const SIZE frame = FrameSize(dpi);
  ::SetWindowPos(window_, nullptr, 0, 0, frame.cx, frame.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::InvalidateRect(window_, nullptr, TRUE);
}

LRESULT CALLBACK TWin32Wizard::FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The pointer passed to CreateWindowExW arrives here, before that call returns, so the later
  // creation messages already find the wizard and its window_.
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<TWin32Wizard*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWin32Wizard*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_GETMINMAXINFO can come before WM_NCCREATE, when no pointer is stored yet.
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->window_ = nullptr;
  }
  return self->Handle(message, wParam, lParam);
}

LRESULT TWin32Wizard::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NEXTDLGCTL: {
      // The focus moves to the control given, or to the next (previous) tab stop; a
      // label's accelerator asks for both in turn.
      const HWND target = lParam ? reinterpret_cast<HWND>(wParam)
                                 : ::GetNextDlgTabItem(window_, ::GetFocus(), wParam != 0);
      if (target) ::SetFocus(target);
      return 0;
    }
    case WM_CLOSE: {
      bool canClose = true;
      if (OnCloseQuery) OnCloseQuery(canClose);
      if (canClose) ::DestroyWindow(window_);
      return 0;
    }
    case WM_DESTROY:
      if (endsProgram_) ::PostQuitMessage(0);
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      Scale(HIWORD(wParam));
      ::SetWindowPos(window_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default:
      return ::DefWindowProcW(window_, message, wParam, lParam);
  }
}

void TWin32Wizard::OnCommand(int id, int code) {
  Controls& c = *controls_;
  if (id == IDOK) {
    // Enter with a button focused presses it.
    const HWND focus = ::GetFocus();
    if (focus && c.buttons.contains(::GetDlgCtrlID(focus)) && ::IsWindowEnabled(focus)) {
      ::SendMessageW(focus, BM_CLICK, 0, 0);
    }
  } else if (const auto button = c.buttons.find(id);
             button != c.buttons.end() && code == BN_CLICKED) {
    button->second->Click();
  } else if (id == ControlId("Edit_Path") && code == EN_CHANGE && c.Edit_Path->OnChange) {
    c.Edit_Path->OnChange();
  }
}

void TWin32Wizard::SetCaption(const std::string& caption) {
  ::SetWindowTextW(window_, Widen(caption).c_str());
}

// Goes through WM_CLOSE so that OnCloseQuery is asked. The message is sent, not posted, so the
// window may be gone when this returns.
void TWin32Wizard::Close() { ::SendMessageW(window_, WM_CLOSE, 0, 0); }

void TWin32Wizard::ShowErrorBox(const std::string& title, const std::string& text) {
  ::MessageBoxW(window_, Widen(text).c_str(), Widen(title).c_str(), MB_ICONERROR | MB_OK);
}

void TWin32Wizard::Beep() { ::MessageBeep(MB_OK); }

// Windows may refuse this to a program in the background and flash its taskbar button instead.
void TWin32Wizard::BringToFront() { ::SetForegroundWindow(window_); }
