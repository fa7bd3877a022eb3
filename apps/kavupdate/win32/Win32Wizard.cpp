#include "apps/kavupdate/win32/Win32Wizard.h"

#include <commctrl.h>

#include <map>
#include <utility>

#include "apps/kavupdate/FormLayout.h"
#include "apps/kavupdate/win32/Win32Controls.h"
#include "apps/windows/WindowLook.h"
#include "apps/windows/win32/Win32Text.h"
#include "platform/os/WideText.h"

namespace {

using form_layout::Kind;

constexpr wchar_t FormClass[] = L"KavWizardForm";
// Panels, the page control, its sheets and the bevel.
constexpr wchar_t PaneClass[] = L"KavWizardPane";
// The icon of the window, the taskbar and the program file.
constexpr wchar_t ProgramIcon[] = L"KAVUPDATE";
constexpr int FirstControlId = 100;
constexpr DWORD FormStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

int Scaled(int length, UINT dpi) { return ::MulDiv(length, static_cast<int>(dpi), 96); }

SIZE FrameSize(UINT dpi) {
  static const auto adjustForDpi =
      User32<BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT)>("AdjustWindowRectExForDpi");
  RECT frame{0, 0, Scaled(form_layout::ClientWidth, dpi), Scaled(form_layout::ClientHeight, dpi)};
  if (adjustForDpi) {
    adjustForDpi(&frame, FormStyle, FALSE, FormExStyle, dpi);
  } else {
    ::AdjustWindowRectEx(&frame, FormStyle, FALSE, FormExStyle);
  }
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// The edge a pane draws is kept in its user data: the edge type in the low word, the
// sides in the high word.
LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
      return ::SendMessageW(::GetAncestor(pane, GA_ROOT), message, wParam, lParam);
    case WM_PAINT: {
      PAINTSTRUCT paint;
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
  windowClass.hIcon = static_cast<HICON>(
      ::LoadImageW(instance, ProgramIcon, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  windowClass.hIconSm = static_cast<HICON>(
      ::LoadImageW(instance, ProgramIcon, IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                   ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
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
      return {WC_BUTTONW,
              static_cast<DWORD>(control.options & form_layout::DefaultButton ? BS_DEFPUSHBUTTON
                                                                              : BS_PUSHBUTTON),
              0};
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
  const LRESULT wanted = ::SendMessageW(box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0) +
                         height - (shown.bottom - shown.top);
  ::SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), wanted);
  // Wine keeps the field's height with its padding added; that is taken back out.
  const LRESULT kept = ::SendMessageW(box, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  if (kept != wanted) {
    ::SendMessageW(box, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), wanted - (kept - wanted));
  }
}

}  // namespace

int ControlId(std::string_view name) {
  const auto controls = form_layout::Controls();
  for (std::size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].name == name) return FirstControlId + static_cast<int>(i);
  }
  return 0;
}

// One child window per layout entry, created in the layout's order so that the window ids
// follow it; the adapters that forward notifications are kept by id.
class TWin32Wizard::Factory final : public TControlFactory {
 public:
  explicit Factory(TWin32Wizard& wizard) : wizard_(wizard) {}
  ~Factory() override {
    if (picture_) ::DeleteObject(picture_);
  }
  Factory(const Factory&) = delete;
  Factory& operator=(const Factory&) = delete;

  void Make(const form_layout::Control& control) override {
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    const HWND parent = Window(control.parent);
    const WindowKind kind = KindOf(control);
    DWORD style = WS_CHILD | kind.style;
    // Of the sheets only the first, made while its page control is still empty, shows at start.
    if (control.kind != Kind::TabSheet || !::GetWindow(parent, GW_CHILD)) style |= WS_VISIBLE;
    if (control.options & form_layout::TabStop) style |= WS_TABSTOP;
    if (control.options & form_layout::Disabled) style |= WS_DISABLED;
    const HWND window = ::CreateWindowExW(
        kind.exStyle, kind.windowClass, os::Utf8ToWide(control.caption).c_str(), style, 0, 0, 0, 0,
        parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(control.name))), instance,
        nullptr);
    switch (control.kind) {
      case Kind::Bevel:
        ::SetWindowLongPtrW(window, GWLP_USERDATA, MAKELONG(EDGE_ETCHED, BF_TOP));
        break;
      case Kind::Panel:
        if (control.options & form_layout::LoweredBevel) {
          ::SetWindowLongPtrW(window, GWLP_USERDATA, MAKELONG(BDR_SUNKENOUTER, BF_RECT));
        }
        break;
      case Kind::Image:
        picture_ = static_cast<HBITMAP>(
            ::LoadImageW(instance, L"WIZARD", IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
        ::SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture_));
        break;
      case Kind::ComboBox:
        for (std::string_view item : control.items) {
          ::SendMessageW(window, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(os::Utf8ToWide(item).c_str()));
        }
        break;
      case Kind::ProgressBar:
        ::SendMessageW(window, PBM_SETRANGE32, 0, 100);
        break;
      default:
        break;
    }
    windows_.push_back(window);
  }

  std::unique_ptr<TPageControl> PageControl(const form_layout::Control& control) override {
    std::vector<HWND> sheets;
    for (const form_layout::Control& entry : form_layout::Controls()) {
      if (entry.parent == control.name && entry.kind == Kind::TabSheet) {
        sheets.push_back(Window(entry.name));
      }
    }
    return std::make_unique<Win32PageControl>(std::move(sheets));
  }
  std::unique_ptr<TButton> Button(const form_layout::Control& control) override {
    auto button = std::make_unique<Win32Button>(Window(control.name));
    buttons_[ControlId(control.name)] = button.get();
    return button;
  }
  std::unique_ptr<TComboBox> ComboBox(const form_layout::Control& control) override {
    return std::make_unique<Win32ComboBox>(Window(control.name));
  }
  std::unique_ptr<TEdit> Edit(const form_layout::Control& control) override {
    auto edit = std::make_unique<Win32Edit>(Window(control.name));
    edits_[ControlId(control.name)] = edit.get();
    return edit;
  }
  std::unique_ptr<TLabel> Label(const form_layout::Control& control) override {
    return std::make_unique<Win32Label>(Window(control.name), control.width == 0);
  }
  std::unique_ptr<TProgressBar> ProgressBar(const form_layout::Control& control) override {
    return std::make_unique<Win32ProgressBar>(Window(control.name));
  }
  std::unique_ptr<TOpenDialog> OpenDialog() override {
    return std::make_unique<Win32OpenDialog>(wizard_.window_);
  }

  // The window of a layout entry, or of the form itself.
  HWND Window(std::string_view name) const {
    if (name == form_layout::FormName) return wizard_.window_;
    return windows_.at(static_cast<std::size_t>(ControlId(name) - FirstControlId));
  }
  // The adapters by window id; nullptr for a control that has none.
  TButton* ButtonOf(int id) const { return Found(buttons_, id); }
  TEdit* EditOf(int id) const { return Found(edits_, id); }

 private:
  template <typename Control>
  static Control* Found(const std::map<int, Control*>& controls, int id) {
    const auto found = controls.find(id);
    return found == controls.end() ? nullptr : found->second;
  }

  TWin32Wizard& wizard_;
  // In the layout's order.
  std::vector<HWND> windows_;
  HBITMAP picture_ = nullptr;
  std::map<int, TButton*> buttons_;
  std::map<int, TEdit*> edits_;
};

TWin32Wizard::TWin32Wizard(const std::vector<std::string>& arguments,
                           const std::vector<host::SerialPortInfo>& machinePorts, bool endsProgram)
    : endsProgram_(endsProgram), factory_(std::make_unique<Factory>(*this)) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  RegisterClasses(instance, FormProc);
  ::CreateWindowExW(FormExStyle, FormClass, os::Utf8ToWide(form_layout::FormName).c_str(),
                    FormStyle, CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance,
                    this);
  form_ = std::make_unique<TForm_Main>(*this, *factory_, arguments, machinePorts);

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
}

TWin32Wizard::~TWin32Wizard() {
  if (window_) ::DestroyWindow(window_);
  if (font_) ::DeleteObject(font_);
}

void TWin32Wizard::Show() {
  ::ShowWindow(window_, SW_SHOW);
  ::UpdateWindow(window_);
}

bool TWin32Wizard::PreTranslate(MSG& message) {
  // The previous key state: down already, so the key repeats.
  keyRepeated_ = message.message == WM_KEYDOWN && (message.lParam & (LPARAM{1} << 30)) != 0;
  return window_ && ::IsDialogMessageW(window_, &message);
}

void TWin32Wizard::Scale(UINT dpi) {
  const HFONT font =
      ::CreateFontW(-Scaled(window_look::FontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                    SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                    DEFAULT_PITCH | FF_DONTCARE, os::Utf8ToWide(window_look::FontName).c_str());
  for (const form_layout::Control& control : form_layout::Controls()) {
    const HWND window = factory_->Window(control.name);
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
  if (message == WM_NCCREATE) {
    auto* self =
        static_cast<TWin32Wizard*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->window_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWin32Wizard*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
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
      // label's accelerator asks for both in turn. A window not yet shown or not active
      // takes it when it is activated.
      const HWND target = lParam ? reinterpret_cast<HWND>(wParam)
                                 : ::GetNextDlgTabItem(window_, ::GetFocus(), wParam != 0);
      if (!target) return 0;
      focus_ = target;
      if (::GetActiveWindow() == window_) ::SetFocus(target);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        SaveFocus();
      } else if (!HIWORD(wParam)) {
        ::SetFocus(focus_ && ::IsWindow(focus_) ? focus_ : window_);
      }
      return 0;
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

void TWin32Wizard::SaveFocus() {
  const HWND focus = ::GetFocus();
  if (focus == window_ || ::IsChild(window_, focus)) focus_ = focus;
}

// The dialog manager turns Enter into IDOK and Esc into IDCANCEL. A button disabled since a
// key was typed ahead at it still takes that key and reports a click, which is no press.
void TWin32Wizard::OnCommand(int id, int code) {
  if (id == IDOK || id == IDCANCEL) {
    OnDialogKey(id == IDOK ? DialogKey::Enter : DialogKey::Escape, keyRepeated_);
  } else if (TButton* button = factory_->ButtonOf(id); button && code == BN_CLICKED) {
    if (button->Enabled()) button->Click();
  } else if (TEdit* edit = factory_->EditOf(id); edit && code == EN_CHANGE && edit->OnChange) {
    edit->OnChange();
  }
}

void TWin32Wizard::SetCaption(const std::string& caption) {
  ::SetWindowTextW(window_, os::Utf8ToWide(caption).c_str());
}

void TWin32Wizard::Close() { ::SendMessageW(window_, WM_CLOSE, 0, 0); }

void TWin32Wizard::ShowErrorBox(const std::string& title, const std::string& text) {
  ::MessageBoxW(window_, os::Utf8ToWide(text).c_str(), os::Utf8ToWide(title).c_str(),
                MB_ICONERROR | MB_OK);
}

void TWin32Wizard::Beep() { ::MessageBeep(MB_OK); }

void TWin32Wizard::BringToFront() { ::SetForegroundWindow(window_); }

void TWin32Wizard::SetFocus() { FocusControl(window_); }
