/*
 * Puts the station on screen with Win32 controls and turns what the operator does into calls on
 * window_, the StationWindow that is handed this object to show its state through. A click in a
 * tile climbs from the tile's frame to the form, where Handle and OnCommand pass it on; state
 * comes back through the Show methods. Sizes come from one LayOutStation result kept in layout_,
 * which placing, scrolling and the tiles' lines read, so it is computed before them. Work due
 * later enters through Post and Later and runs from the form's messages. The message loop has to
 * offer its messages to PreTranslate before dispatching them, as scanner input, Enter and Escape
 * are handled there.
 */
#include "apps/kavstation/win32/Win32StationWindow.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "apps/kavstation/StationTexts.h"
#include "apps/kavstation/TileColours.h"
#include "apps/windows/WindowLook.h"
#include "apps/windows/win32/Win32Dpi.h"
#include "apps/windows/win32/Win32FileDialog.h"
#include "apps/windows/win32/Win32Text.h"
#include "platform/os/WideText.h"

namespace {

constexpr wchar_t FormClass[] = L"KavStationForm";
constexpr wchar_t TileClass[] = L"KavStationTile";
constexpr wchar_t BoardClass[] = L"KavStationBoard";
constexpr wchar_t ProgramIcon[] = L"KAVSTATION";
// Its lParam is a std::function on the heap. Whoever takes the message off the queue owns it:
// Handle runs and frees it, the destructor frees it unrun.
constexpr UINT WM_RUN = WM_APP + 1;
// The notice line's and the line of the ports that need the operator's tooltips, tools of the
// window's own.
constexpr UINT_PTR NoticeTip = 1;
constexpr UINT_PTR AttentionTip = 2;

// These arrive in the low word of WM_COMMAND. The tiles' ranges lie 1000 apart, so tile 3 has 1003
// for its stop button and 2003 for take-back, and an index of 1000 or more would run from the one
// range into the next.
enum ControlIds : int {
  ImagePathId = 100,
  BrowseId,
  PortsId,
  PortNameId,
  AddPortId,
  ContinuousId,
  AgainId,
  StartId,
  StopId,
  // A tile's stop button: this plus the tile's index.
  FirstTileStopId = 1000,
  // A tile's take-back button: this plus the tile's index.
  FirstTileTakeBackId = 2000,
};

// The panel's controls, in pixels at 96 dots per inch; StationLayout places the rest.
constexpr int Row = 24;
constexpr int ButtonWidth = 90;
constexpr int PortListHeight = 72;
constexpr int TextLine = 16;
constexpr int TileStopWidth = 56;
constexpr int TimeLeftWidth = 76;
// The least widths of the day's units' time, port and outcome.
constexpr int ShiftTimeWidth = 64;
constexpr int ShiftPortWidth = 64;
constexpr int ShiftOutcomeWidth = 72;

// A COLORREF keeps red in its lowest byte, the reverse of 0xRRGGBB: 0xFF8000 becomes 0x000080FF.
COLORREF ColourRef(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

std::wstring Wide(const std::string& text) { return os::Utf8ToWide(text); }

void SetText(HWND control, const std::string& text) {
  const std::wstring wide = Wide(text);
  // Unchanged text is not set again: a tile redrawn ten times a second would flicker.
  if (WindowText(control) != wide) ::SetWindowTextW(control, wide.c_str());
}

// How wide `text` is in the font of `control`.
int TextWidth(HWND control, const std::string& text) {
  const std::wstring wide = Wide(text);
  const HDC dc = ::GetDC(control);
  // A device context from GetDC starts with the system font, so the control's own is selected for
  // the measuring and the old one put back before the release.
  const HGDIOBJ font =
      ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(::SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  ::SelectObject(dc, font);
  ::ReleaseDC(control, dc);
  return size.cx;
}

// Negative sizes become 0, since the layout's subtractions can go below it in a narrow or low
// window.
void Place(HWND control, int left, int top, int width, int height) {
  ::SetWindowPos(control, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A tooltip's tool: `id` of `owner`, a window of its own with TTF_IDISHWND.
TOOLINFOW Tool(HWND owner, UINT_PTR id, UINT flags, const wchar_t* text = L"") {
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.uFlags = flags;
  tool.hwnd = owner;
  tool.uId = id;
  // The structure wants a writable pointer. The text has to live until the message that carries
  // the tool has returned.
  tool.lpszText = const_cast<wchar_t*>(text);
  return tool;
}

// True for plain and default push buttons, not for check boxes, so Enter on a check box goes to
// the station instead of toggling it.
bool IsPushButton(HWND control) {
  wchar_t name[32] = {};
  ::GetClassNameW(control, name, 32);
  // These style bits mean a button's kind only in the button class, hence the class name test
  // beside them. With no window the style reads 0, which equals BS_PUSHBUTTON; the empty class
  // name is what turns that case down.
  const auto kind = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  return ::lstrcmpiW(name, WC_BUTTONW) == 0 && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
}

void Register(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HICON icon, HICON smallIcon) {
  WNDCLASSEXW windowClass{};
  // A window class stays registered for the whole process, so a second station window finds it and
  // leaves it as it is.
  if (::GetClassInfoExW(instance, name, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  // The class takes a system colour as its index plus one in place of a brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpfnWndProc = proc;
  windowClass.lpszClassName = name;
  ::RegisterClassExW(&windowClass);
}

}  // namespace

// One port's tile: name and adapter, status line, progress and time left, the last outcome
// in colour and words, the port's counts and line trouble, and a stop button of its own; a
// take-back button beside it while its serial can be taken back.
struct Win32StationWindow::Tile {
  HWND frame;
  HWND name;
  HWND stop;
  HWND takeBack;
  HWND adapter;
  HWND status;
  HWND bar;
  HWND left;
  HWND outcome;
  HWND counts;
  HWND trouble;
  HWND serial;
  // The name and serial shown, for the header's layout.
  std::string shownName;
  std::string shownSerial;
  TileTone tone = TileTone::Waiting;
  // Owned by the tile. It is replaced together with `tone` and is null where ColoursOf has no
  // colours for that tone, so a brush here means that ColoursOf(tone) has a value; TileProc relies
  // on this.
  HBRUSH toneBrush = nullptr;
  // The lines the layout gives it; a unit is being written, how far.
  int lines = TileLinesAll;
  bool inUnit = false;
  // Below 0 there is no progress to show: the bar stays hidden while the time left may still show.
  int percent = -1;
  bool takeBackShown = false;

  // Destroying the frame destroys the controls in it. The brush goes after it, when nothing is
  // left to paint with it.
  ~Tile() {
    ::DestroyWindow(frame);
    if (toneBrush) ::DeleteObject(toneBrush);
  }
};

// The order matters: the form first, as the parent of the rest, then the controls, then the dots
// per inch and the fonts, and only then window_, whose Show calls need the controls in place.
Win32StationWindow::Win32StationWindow(StationWindow::Host host, const StationOptions& options,
                                       bool endsProgram)
    : endsProgram_(endsProgram) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  Register(instance, FormClass, FormProc,
           static_cast<HICON>(
               ::LoadImageW(instance, ProgramIcon, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED)),
           static_cast<HICON>(::LoadImageW(instance, ProgramIcon, IMAGE_ICON,
                                           ::GetSystemMetrics(SM_CXSMICON),
                                           ::GetSystemMetrics(SM_CYSMICON), LR_SHARED)));
  Register(instance, TileClass, TileProc, nullptr, nullptr);
  Register(instance, BoardClass, BoardProc, nullptr, nullptr);
  ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, FormClass,
                    Wide(station_texts::Title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);

  // Plain left texts: the dialog manager takes their "&" keys to the control after them.
  imageLabel_ = Make(WC_STATICW, station_texts::ImageLabel, SS_LEFT, 0, form_);
  // The dialog manager's Tab order is the order in which controls are made, so moving a Make call
  // moves the control for the keyboard too.
  imagePath_ =
      Make(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP, ImagePathId, form_, WS_EX_CLIENTEDGE);
  browse_ = Make(WC_BUTTONW, station_texts::Browse, BS_PUSHBUTTON | WS_TABSTOP, BrowseId, form_);
  // SS_EDITCONTROL wraps text as an edit box does, so that a long word without spaces breaks over
  // the lines instead of being clipped.
  imageAbout_ = Make(WC_STATICW, "", SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, 0, form_);
  portsLabel_ = Make(WC_STATICW, station_texts::PortsLabel, SS_LEFT, 0, form_);
  ports_ = Make(WC_LISTVIEWW, "",
                LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                PortsId, form_, WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(ports_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  // A report view shows no rows without a column, even with its heading hidden. Layout sets the
  // width.
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  ListView_InsertColumn(ports_, 0, &column);
  portName_ = Make(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP, PortNameId, form_, WS_EX_CLIENTEDGE);
  ::SendMessageW(
      portName_, EM_SETCUEBANNER, TRUE,
      reinterpret_cast<LPARAM>(Wide(std::string(station_texts::PortNameHint) + "COM3").c_str()));
  addPort_ = Make(WC_BUTTONW, station_texts::AddPort, BS_PUSHBUTTON | WS_TABSTOP, AddPortId, form_);
  continuous_ = Make(WC_BUTTONW, station_texts::Continuous, BS_AUTOCHECKBOX | WS_TABSTOP,
                     ContinuousId, form_);
  again_ = Make(WC_BUTTONW, station_texts::Again, BS_AUTOCHECKBOX | WS_TABSTOP, AgainId, form_);
  start_ = Make(WC_BUTTONW, station_texts::Start, BS_DEFPUSHBUTTON | WS_TABSTOP, StartId, form_);
  stop_ = Make(WC_BUTTONW, station_texts::Stop, BS_PUSHBUTTON | WS_TABSTOP, StopId, form_);
  notice_ = Make(WC_STATICW, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 0, form_);
  attention_ = Make(WC_STATICW, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 0, form_);
  // The tiles, in a view of their own that scrolls when they do not fit.
  board_ = ::CreateWindowExW(WS_EX_CONTROLPARENT, BoardClass, L"",
                             WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0, 0,
                             form_, nullptr, instance, nullptr);
  ::SetWindowLongPtrW(board_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::ShowScrollBar(board_, SB_VERT, FALSE);
  // What a line cut short says whole.
  tips_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, form_, nullptr, instance, nullptr);
  ::SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
  // The tools have no area until Layout gives them one. Static texts like these let the mouse
  // through to the form, so each tool is a rectangle of the form, and TTF_SUBCLASS has the tooltip
  // watch the form's mouse messages itself.
  for (const UINT_PTR tip : {NoticeTip, AttentionTip}) {
    TOOLINFOW line = Tool(form_, tip, TTF_SUBCLASS);
    ::SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&line));
  }
  // The day's units are read, never chosen: no tab stop, no selection.
  shiftTitle_ = Make(WC_STATICW, station_texts::ShiftTitle, SS_LEFTNOWORDWRAP, 0, form_);
  shiftTotals_ = Make(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, 0, form_);
  shiftAdapters_ = Make(WC_LISTBOXW, "", LBS_NOSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, 0, form_,
                        WS_EX_CLIENTEDGE);
  shiftUnits_ = Make(WC_LISTVIEWW, "", LVS_REPORT | LVS_NOSORTHEADER, 0, form_, WS_EX_CLIENTEDGE);
  // A version or an error cut short in its column is whole in the row's tooltip.
  ListView_SetExtendedListViewStyle(shiftUnits_, LVS_EX_INFOTIP);
  recordsLine_ = Make(WC_STATICW, "", SS_LEFT | SS_NOPREFIX, 0, form_);
  // The order fixes the column numbers: 0 time, 1 port, 2 outcome, 3 detail. DrawShiftUnit,
  // FitShiftColumns and ShowShift count on them.
  for (const char* heading : {station_texts::ShiftTime, station_texts::ShiftPort,
                              station_texts::ShiftOutcome, station_texts::ShiftDetail}) {
    // A copy of its own, as pszText is not const. Each column goes in at the heading's present
    // count, which is the end.
    std::wstring text = Wide(heading);
    LVCOLUMNW shiftColumn{};
    shiftColumn.mask = LVCF_TEXT;
    shiftColumn.pszText = text.data();
    ::SendMessageW(shiftUnits_, LVM_INSERTCOLUMNW,
                   Header_GetItemCount(ListView_GetHeader(shiftUnits_)),
                   reinterpret_cast<LPARAM>(&shiftColumn));
  }

  dpi_ = WindowDpi(form_);
  // The controls made above have no font yet, because Make hands out font_ only once it exists.
  SetFonts();
  // window_ is still null while the StationWindow is being constructed, so code that a Show call
  // can reach then has to test it, as KeepFocusUsable does.
  window_ = std::make_unique<StationWindow>(*this, std::move(host), options);
  // The size of the tiles' smallest screen, less its task bar.
  const auto scaled = [this](int length) { return ::MulDiv(length, static_cast<int>(dpi_), 96); };
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ::GetMonitorInfoW(::MonitorFromWindow(form_, MONITOR_DEFAULTTONEAREST), &monitor);
  // The size is scaled, then cut to the work area: at 144 dots per inch 1280 by 720 becomes 1920
  // by 1080, and on a smaller screen whatever fits.
  const RECT& work = monitor.rcWork;
  ::SetWindowPos(form_, nullptr, work.left, work.top,
                 std::min<int>(scaled(1280), work.right - work.left),
                 std::min<int>(scaled(720), work.bottom - work.top), SWP_NOZORDER | SWP_NOACTIVATE);
  // Covers the case where SetWindowPos left the size as it was and so sent no WM_SIZE.
  Layout();
}

Win32StationWindow::~Win32StationWindow() {
  // The station ends before the window that its calls are posted to.
  window_.reset();
  tiles_.clear();
  // FormProc sets form_ to null once the window is destroyed, so a window closed by the operator
  // is not destroyed twice.
  if (form_) {
    MSG message;
    // Calls still queued are freed without being run; the message holds the only pointer to each.
    while (::PeekMessageW(&message, form_, WM_RUN, WM_RUN, PM_REMOVE)) {
      delete reinterpret_cast<std::function<void()>*>(message.lParam);
    }
    ::DestroyWindow(form_);
  }
  // Last, when the form and its controls no longer use it.
  if (font_) ::DeleteObject(font_);
}

// Makes a child control of no size, which Layout or LayoutTile places later. For a child window
// the menu argument carries the control's id; texts that report nothing take 0.
HWND Win32StationWindow::Make(const wchar_t* windowClass, const std::string& text, DWORD style,
                              int id, HWND parent, DWORD exStyle) {
  const HWND control = ::CreateWindowExW(
      exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  // Matters for the tiles' controls, which are made after SetFonts has run.
  if (font_) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

void Win32StationWindow::Show() {
  ::ShowWindow(form_, SW_SHOW);
  ::UpdateWindow(form_);
}

// Returns true when the message is used up and must not be translated or dispatched again. The
// order of the steps counts: label keys, then the scanner's characters, then Enter and Escape, and
// the dialog manager last.
bool Win32StationWindow::PreTranslate(MSG& message) {
  // Messages of other windows, such as a message box, are left to the loop, and so is everything
  // once the form is gone.
  if (!form_ || (message.hwnd != form_ && !::IsChild(form_, message.hwnd))) return false;
  if (message.message == WM_SYSCHAR) {
    // A label's Alt key reaches the control it labels (the dialog manager of some systems
    // takes only buttons').
    const wchar_t typed = static_cast<wchar_t>(message.wParam);
    // With Shift or Caps Lock the letter comes in upper case; P is folded to p before it is
    // compared with the label's key.
    const wchar_t key = typed >= L'A' && typed <= L'Z' ? typed - L'A' + L'a' : typed;
    for (const auto& [label, control] : {std::pair{station_texts::ImageLabel, imagePath_},
                                         std::pair{station_texts::PortsLabel, ports_}}) {
      if (key == static_cast<wchar_t>(station_texts::AltKey(label)) && ::IsWindowEnabled(control)) {
        ::SetFocus(control);
        return true;
      }
    }
  }
  // The scanner types wherever the keys are.
  if (message.message == WM_CHAR && message.wParam >= 0x20 && message.wParam != 0x7f) {
    // The character is not used up here: it also goes on to the control with the focus. Control
    // characters and Delete were kept out above, so the Enter that ends a scan is seen only as a
    // key below.
    window_->Typed(os::WideToUtf8(std::wstring(1, static_cast<wchar_t>(message.wParam))));
  }
  // Has to come before the handling of Enter below, or the Enter at the end of a scan would also
  // press the button that has the focus.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN && window_->EnterEndsScan()) {
    return true;
  }
  if (message.message == WM_KEYDOWN &&
      (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
    // Bit 30 says that the key was down already, as in auto-repeat. A held Enter must not press a
    // button or add a port again and again.
    const bool repeated = (message.lParam & (LPARAM{1} << 30)) != 0;
    const HWND focus = ::GetFocus();
    // Escape goes to the station wherever the focus is, and the dialog manager does not get to see
    // it.
    if (message.wParam == VK_ESCAPE) {
      window_->Key(StationKey::Escape, repeated);
    } else if (focus == portName_) {
      // Enter in the port's name box adds the port; it starts nothing.
      if (!repeated) AddPort();
    } else if (IsPushButton(focus)) {
      // Enter presses the button with the focus, as Space does.
      if (!repeated && ::IsWindowEnabled(focus)) ::SendMessageW(focus, BM_CLICK, 0, 0);
    } else {
      // Enter in the image's box takes the image as it is, then starts with it.
      if (focus == imagePath_) ChooseImage(os::WideToUtf8(WindowText(imagePath_)));
      // The station is told of a repeat as well and can tell it by the flag.
      window_->Key(StationKey::Enter, repeated);
    }
    // Repeats that did nothing are used up too. Passed on, they would have the dialog manager
    // press the default button.
    return true;
  }
  // IsDialogMessageW translates and dispatches what it takes, so true again means that nothing is
  // left to do. Tab, the arrow keys and the remaining Alt keys work through it.
  return ::IsDialogMessageW(form_, &message) != FALSE;
}

// The wizard's font, at the window's dots per inch.
void Win32StationWindow::SetFonts() {
  // A negative height asks for the height of the characters rather than of the whole cell. A
  // height of 12 at 144 dots per inch gives -18.
  const HFONT font = ::CreateFontW(
      -::MulDiv(window_look::FontHeight, static_cast<int>(dpi_), 96), 0, 0, 0, FW_NORMAL, FALSE,
      FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      DEFAULT_PITCH | FF_DONTCARE, Wide(std::string(window_look::FontName)).c_str());
  const auto setFont = [font](HWND control) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  };
  // A text control added to the form has to be added here as well, or it keeps the handle of a
  // font that is deleted below.
  for (const HWND control :
       {imageLabel_, imagePath_, browse_, imageAbout_, portsLabel_, ports_, portName_, addPort_,
        continuous_, again_, start_, stop_, notice_, shiftTitle_, shiftTotals_, shiftAdapters_,
        shiftUnits_, recordsLine_, attention_}) {
    setFont(control);
  }
  for (const auto& tile : tiles_) {
    for (const HWND control :
         {tile->name, tile->stop, tile->takeBack, tile->adapter, tile->status, tile->left,
          tile->outcome, tile->counts, tile->trouble, tile->serial}) {
      setFont(control);
    }
  }
  // Deleted only after the controls have been given the new font, since until then they draw with
  // the old one.
  if (font_) ::DeleteObject(font_);
  font_ = font;
}

// Computes the layout anew, then fills the panel from top to bottom, with the tiles after it. It
// runs after a change of size, of dots per inch, of the number of tiles, or when the shift's
// totals line comes or goes.
void Win32StationWindow::Layout() {
  RECT client;
  ::GetClientRect(form_, &client);
  layout_ = LayOutStation(client.right, client.bottom, static_cast<int>(dpi_), tiles_.size(),
                          ::GetSystemMetrics(SM_CXVSCROLL));
  const auto s = [this](int length) { return layout_.Scaled(length); };
  const LayoutBox& panel = layout_.panel;
  const int row = s(Row), line = s(TextLine), button = s(ButtonWidth);
  int top = panel.top;
  // Puts a control at `top` and moves `top` below it. `height` is in pixels already, while
  // `after`, the gap, is still at 96 dots per inch and is scaled here. Without a width the control
  // spans the panel.
  const auto next = [&](HWND control, int height, int after, int width = -1) {
    Place(control, panel.left, top, width < 0 ? panel.width : width, height);
    top += height + s(after);
  };
  // Puts a button at the right end of the current row without moving `top`, so it has to be called
  // before the `next` that ends the row.
  const auto beside = [&](HWND control) {
    Place(control, panel.Right() - button, top, button, row);
  };
  next(imageLabel_, line, 2);
  beside(browse_);
  next(imagePath_, row, 4, panel.width - button - s(6));
  // Two lines: a refusal says its reason whole.
  next(imageAbout_, 2 * line, 4);
  next(portsLabel_, line, 2);
  next(ports_, s(PortListHeight), 4);
  ListView_SetColumnWidth(ports_, 0, panel.width - ::GetSystemMetrics(SM_CXVSCROLL) - s(4));
  beside(addPort_);
  next(portName_, row, 6, panel.width - button - s(6));
  next(continuous_, row, 4);
  next(again_, row, 4);
  Place(start_, panel.Right() - 2 * button - s(6), top, button, row);
  beside(stop_);
  top += row + s(8);
  next(shiftTitle_, line, 2);
  // Two lines, where the yields wrap in a narrow panel; none without them.
  next(shiftTotals_, shift_.totals.empty() ? 0 : 2 * line, shift_.totals.empty() ? 0 : 2);
  const int records = 2 * line;
  // What lies between the controls above and the records line at the panel's foot, less a gap; 0
  // when the window is too low for any.
  const int lists = std::max(panel.Bottom() - records - s(4) - top, 0);
  // The adapters get a third, but at most four lines and a border. At 96 dots per inch, with 300
  // pixels to share, that is 72 rather than 100, and the units get 300 - 72 - 4 = 224.
  const int adapters = std::min(lists / 3, s(4 * TextLine + 8));
  next(shiftAdapters_, adapters, 4);
  next(shiftUnits_, std::max(lists - adapters - s(4), 0), 4);
  Place(recordsLine_, panel.left, panel.Bottom() - records, panel.width, records);
  FitShiftColumns();
  const LayoutBox& notice = layout_.notice;
  Place(notice_, notice.left, notice.top, notice.width, notice.height);
  const LayoutBox& attention = layout_.attention;
  Place(attention_, attention.left, attention.top, attention.width, attention.height);
  ::ShowWindow(attention_, layout_.Scrolls() ? SW_SHOWNA : SW_HIDE);
  const LayoutBox& view = layout_.tiles;
  Place(board_, view.left, view.top, view.width, view.height);
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  // The range's end is inclusive, hence the - 1. With a grid of 900 and a view of 600, nMax is 899
  // and the bar stops at 899 - 600 + 1 = 300, the same limit as the clamp below.
  // SIF_DISABLENOSCROLL keeps the bar from being removed here; ShowScrollBar decides that.
  scroll.nMax = layout_.Scrolls() ? layout_.gridHeight - 1 : 0;
  scroll.nPage = layout_.Scrolls() ? static_cast<UINT>(view.height) : 0;
  // Clamped again because the grid may have shrunk or the view grown since the last scroll.
  scrolled_ = std::clamp(scrolled_, 0, std::max(layout_.gridHeight - view.height, 0));
  scroll.nPos = scrolled_;
  ::SetScrollInfo(board_, SB_VERT, &scroll, TRUE);
  ::ShowScrollBar(board_, SB_VERT, layout_.Scrolls());
  // After scrolled_ has settled, as the tiles' tops depend on it.
  PlaceTiles();
  for (const auto& [tip, area] :
       {std::pair{NoticeTip, notice}, std::pair{AttentionTip, attention}}) {
    // The tips' rectangles follow the two lines to their new places.
    TOOLINFOW tool = Tool(form_, tip, 0);
    tool.rect = {area.left, area.top, area.Right(), area.Bottom()};
    ::SendMessageW(tips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  ::InvalidateRect(form_, nullptr, TRUE);
}

void Win32StationWindow::PlaceTiles() {
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    // The box counts from the top of the whole grid; taking scrolled_ off turns that into a place
    // in the view, negative for tiles scrolled out above.
    const LayoutBox box = layout_.Tile(i);
    Place(tiles_[i]->frame, box.left, box.top - scrolled_, box.width, box.height);
    LayoutTile(*tiles_[i]);
  }
}

// The scroll bar and the wheel both end here, so callers may pass positions beyond either end.
void Win32StationWindow::ScrollTiles(int to) {
  const int most = std::max(layout_.gridHeight - layout_.tiles.height, 0);
  to = std::clamp(to, 0, most);
  // At either end a further wheel turn moves nothing, and the tiles are not placed again.
  if (to == scrolled_) return;
  scrolled_ = to;
  ::SetScrollPos(board_, SB_VERT, scrolled_, TRUE);
  PlaceTiles();
}

void Win32StationWindow::LayoutTile(Tile& tile) const {
  const auto s = [this](int length) { return layout_.Scaled(length); };
  // A width below 0 means up to the end of the line. Boxes count from the tile's own frame, the
  // controls' parent.
  const auto at = [&](HWND control, TileLine line, int from, int width) {
    const LayoutBox box = layout_.LineOf(line);
    Place(control, box.left + from, box.top, width < 0 ? box.width - from : width, box.height);
  };
  const int stop = s(TileStopWidth), left = s(TimeLeftWidth);
  const LayoutBox header = layout_.LineOf(TileLine::Header);
  // The name gives way to 取消 while it shows, and to the serial, which is shown whole.
  const int room = header.width - stop - s(4) - (tile.takeBackShown ? stop + s(4) : 0);
  const int gap = tile.shownSerial.empty() ? 0 : TextWidth(tile.name, "  ");
  // The serial takes its width first and the name gets the rest. With a room of 240, a gap of 8
  // and a serial of 100, a name that needs 160 gets 132 and ends in an ellipsis.
  const int serial = std::min(TextWidth(tile.serial, tile.shownSerial), std::max(room - gap, 0));
  const int name = tile.shownSerial.empty() ? room
                                            : std::clamp(TextWidth(tile.name, tile.shownName), 0,
                                                         std::max(room - serial - gap, 0));
  at(tile.name, TileLine::Header, 0, name);
  at(tile.serial, TileLine::Header, name + gap, serial);
  Place(tile.stop, header.Right() - stop, header.top, stop, header.height);
  Place(tile.takeBack, header.Right() - 2 * stop - s(4), header.top, stop, header.height);
  at(tile.status, TileLine::Status, 0, -1);
  // The bar with the time left beside it and the outcome lie on the same line; ShowTileLines lets
  // only one of the two sets show.
  const int progress = layout_.LineOf(TileLine::Progress).width;
  at(tile.bar, TileLine::Progress, 0, progress - left - s(4));
  at(tile.left, TileLine::Progress, progress - left, left);
  at(tile.outcome, TileLine::Progress, 0, -1);
  at(tile.counts, TileLine::Counts, 0, -1);
  at(tile.trouble, TileLine::Trouble, 0, -1);
  at(tile.adapter, TileLine::Adapter, 0, -1);
  // Kept in the tile because ShowTileLines is static and has no layout to ask.
  tile.lines = layout_.lines;
  ShowTileLines(tile);
}

// The lines the layout gives a tile: the progress while a unit is written, the last outcome
// between units.
void Win32StationWindow::ShowTileLines(const Tile& tile) {
  const auto show = [](HWND control, bool shown) {
    ::ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
  };
  // A TileLine's number is its rank: with 3 lines those numbered 0 to 2 show and later ones are
  // hidden. Header and status are not tested.
  const auto has = [&](TileLine line) { return static_cast<int>(line) < tile.lines; };
  // A unit whose percent is unknown shows its time left without a bar.
  show(tile.bar, has(TileLine::Progress) && tile.inUnit && tile.percent >= 0);
  show(tile.left, has(TileLine::Progress) && tile.inUnit);
  show(tile.outcome, has(TileLine::Progress) && !tile.inUnit);
  show(tile.counts, has(TileLine::Counts));
  show(tile.trouble, has(TileLine::Trouble));
  show(tile.adapter, has(TileLine::Adapter));
  show(tile.takeBack, tile.takeBackShown);
}

LRESULT CALLBACK Win32StationWindow::FormProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  // The object arrives as the last argument of CreateWindowExW. It is stored this early so that
  // the later messages of the creation already reach Handle.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32StationWindow*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->form_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32StationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, WM_GETMINMAXINFO among them, come before WM_NCCREATE and find no object yet.
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    // From here on PreTranslate and the destructor know that the window is gone.
    self->form_ = nullptr;
    return ::DefWindowProcW(window, message, wParam, lParam);
  }
  return self->Handle(message, wParam, lParam);
}

// A tile's controls report to the window, and its outcome and trouble lines wear their
// colours.
LRESULT CALLBACK Win32StationWindow::TileProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      // The button's parent is the frame, but OnCommand belongs to the form, the root window. The
      // id alone says which tile it was.
      return ::SendMessageW(::GetAncestor(window, GA_ROOT), message, wParam, lParam);
    case WM_CTLCOLORSTATIC: {
      // Null between the frame's creation and the call in ShowTiles that stores the tile.
      const auto* tile = reinterpret_cast<const Tile*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto dc = reinterpret_cast<HDC>(wParam);
      const auto control = reinterpret_cast<HWND>(lParam);
      if (tile && control == tile->outcome && tile->toneBrush) {
        const std::optional<ToneColours> colours = ColoursOf(tile->tone);
        ::SetTextColor(dc, ColourRef(colours->text));
        ::SetBkColor(dc, ColourRef(colours->background));
        // The control only borrows the brush; the tile still deletes it.
        return reinterpret_cast<LRESULT>(tile->toneBrush);
      }
      if (tile && control == tile->trouble) ::SetTextColor(dc, ColourRef(TroubleColour));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

// The tiles' view scrolls by its bar and the mouse wheel.
LRESULT CALLBACK Win32StationWindow::BoardProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  auto* self = reinterpret_cast<Win32StationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  // One line step is a quarter of a tile, one page step is what the view shows.
  const int line = self->layout_.tileHeight / 4, page = self->layout_.tiles.height;
  switch (message) {
    case WM_VSCROLL: {
      SCROLLINFO scroll{};
      scroll.cbSize = sizeof scroll;
      scroll.fMask = SIF_ALL;
      ::GetScrollInfo(window, SB_VERT, &scroll);
      int to = self->scrolled_;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          to -= line;
          break;
        case SB_LINEDOWN:
          to += line;
          break;
        case SB_PAGEUP:
          to -= page;
          break;
        case SB_PAGEDOWN:
          to += page;
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          // Taken from the scroll info because the position in wParam has only 16 bits.
          to = scroll.nTrackPos;
          break;
        case SB_TOP:
          to = 0;
          break;
        case SB_BOTTOM:
          // Beyond the last possible position; ScrollTiles cuts it back.
          to = scroll.nMax;
          break;
        default:
          break;
      }
      self->ScrollTiles(to);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // Turning the wheel away from the operator gives a positive delta and moves towards the top.
      // Multiplying before dividing keeps parts of a notch: with a line of 40, a delta of 120
      // moves 40 pixels and one of 30 moves 10.
      self->ScrollTiles(self->scrolled_ - GET_WHEEL_DELTA_WPARAM(wParam) * line / WHEEL_DELTA);
      return 0;
    case WM_COMMAND:
      return ::SendMessageW(self->form_, message, wParam, lParam);
    default:
      return ::DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT Win32StationWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RUN: {
      // Takes over the function that Post allocated, so it is freed after the call even if the
      // call throws.
      const std::unique_ptr<std::function<void()>> call(
          reinterpret_cast<std::function<void()>*>(lParam));
      (*call)();
      return 0;
    }
    case WM_TIMER: {
      ::KillTimer(form_, wParam);
      // A Win32 timer repeats until it is killed, so the KillTimer above makes each delay run
      // once.
      const auto timer = timers_.find(wParam);
      if (timer == timers_.end()) return 0;
      // Moved out and erased before it runs, because the call may itself use Later and change
      // timers_.
      const std::function<void()> call = std::move(timer->second);
      timers_.erase(timer);
      call();
      return 0;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->hwndFrom == ports_ && header->code == LVN_ITEMCHANGED) {
        OnPortChanged(*reinterpret_cast<const NMLISTVIEW*>(lParam));
      }
      if (header->hwndFrom == shiftUnits_) {
        // TRUE refuses the change, which keeps the rows from being selected.
        if (header->code == LVN_ITEMCHANGING) return TRUE;
        if (header->code == LVN_GETINFOTIPW) {
          TipShiftUnit(*reinterpret_cast<NMLVGETINFOTIPW*>(lParam));
          return 0;
        }
        if (header->code == NM_CUSTOMDRAW) {
          return DrawShiftUnit(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        }
      }
      return 0;
    }
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      // The index 0xFFFFFFFF asks for the number of files. Of several dropped together only the
      // first is taken, and none while the station is not choosing.
      if (window_->Controls().choosing && ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        // The length comes without the terminator but the buffer needs room for it: a path of 20
        // characters gets 21, and the resize below cuts it back to 20.
        std::wstring path(::DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
        ::SetWindowTextW(imagePath_, path.c_str());
        ChooseImage(os::WideToUtf8(path));
      }
      ::DragFinish(drop);
      return 0;
    }
    case WM_ACTIVATE:
      // The focus is remembered when the window is left, for the way back. A high word other than
      // 0 means minimized, when there is nothing to focus.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus == form_ || ::IsChild(form_, focus)) focus_ = focus;
      } else if (!HIWORD(wParam)) {
        // The remembered control may have been disabled or destroyed in the meantime; then the
        // station names the target.
        if (focus_ && ::IsWindow(focus_) && ::IsWindowEnabled(focus_) && focus_ != form_) {
          ::SetFocus(focus_);
        } else if (window_) {
          Focus(window_->FocusTarget());
        }
      }
      // Not passed to DefWindowProcW, which would put the focus on the form itself.
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      // Less than the least screen at any dots per inch, so that maximizing always fits.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize.x = LeastWindowWidth * 5 / 8;
      limits->ptMinTrackSize.y = LeastWindowHeight * 2 / 3;
      return 0;
    }
    case WM_DPICHANGED: {
      // The new value has to be in place before SetFonts and Layout, which both scale by it.
      dpi_ = HIWORD(wParam);
      SetFonts();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(form_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      // Needed even if the suggested rectangle has the old size and no WM_SIZE comes, as the scale
      // has changed.
      Layout();
      return 0;
    }
    case WM_CLOSE:
      // The station may refuse, and then the window just stays. Close comes this way too.
      if (window_->CloseQuery()) ::DestroyWindow(form_);
      return 0;
    case WM_DESTROY:
      // A station opened from within another program's window must leave that program's message
      // loop running.
      if (endsProgram_) ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(form_, message, wParam, lParam);
  }
}

// A button disabled since a key was typed ahead at it still reports a click, which is no
// press.
void Win32StationWindow::OnCommand(int id, int code) {
  // Finds direct children of the form only. For a tile's button it is null, which is why the
  // tiles' ranges are dealt with before the test of `control`.
  const HWND control = ::GetDlgItem(form_, id);
  // Leaving the box takes the path typed in it; ChooseImage drops one that has not changed.
  if (code == EN_KILLFOCUS && id == ImagePathId) {
    ChooseImage(os::WideToUtf8(WindowText(imagePath_)));
    return;
  }
  if (code != BN_CLICKED) return;
  // The higher range is tested first, since its ids would pass the test for the stop buttons as
  // well.
  if (id >= FirstTileTakeBackId) {
    const auto index = static_cast<std::size_t>(id - FirstTileTakeBackId);
    // The take-back button is hidden rather than disabled, so the tile's flag is what tells
    // whether a press counts.
    if (index < tiles_.size() && tiles_[index]->takeBackShown) window_->TakeBackPort(index);
    return;
  }
  if (id >= FirstTileStopId) {
    const auto index = static_cast<std::size_t>(id - FirstTileStopId);
    if (index < tiles_.size() && ::IsWindowEnabled(tiles_[index]->stop)) window_->StopPort(index);
    return;
  }
  if (!control || !::IsWindowEnabled(control)) return;
  switch (id) {
    case BrowseId:
      Browse();
      break;
    case AddPortId:
      AddPort();
      break;
    case ContinuousId:
      // An automatic check box has toggled itself before it reports the click, so this reads the
      // new state.
      window_->SetContinuous(::SendMessageW(continuous_, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case AgainId:
      window_->SetAgain(::SendMessageW(again_, BM_GETCHECK, 0, 0) == BST_CHECKED);
      break;
    case StartId:
      window_->Start();
      break;
    case StopId:
      window_->Stop();
      break;
    default:
      break;
  }
}

void Win32StationWindow::OnPortChanged(const NMLISTVIEW& change) {
  // The list reports selection and focus changes here as well. Only a change in the state image
  // bits is a tick, and ticks set by ShowPorts while it fills the list are not the operator's.
  if (fillingPorts_ || !(change.uChanged & LVIF_STATE) ||
      !((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK)) {
    return;
  }
  // State image 2 is the ticked box, 1 the empty one.
  window_->CheckPort(static_cast<std::size_t>(change.iItem),
                     (change.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
}

// The list view asks in stages, and each answer asks for the next finer one, down to the single
// cell, where the outcome column gets its tone's colours.
LRESULT Win32StationWindow::DrawShiftUnit(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      // A repaint may come while ShowShift has stored the new shift but not yet replaced the old
      // rows, so a row can lie beyond the units.
      const std::size_t row = draw.nmcd.dwItemSpec;
      const std::optional<ToneColours> colours = draw.iSubItem == 2 && row < shift_.units.size()
                                                     ? ColoursOf(shift_.units[row].tone)
                                                     : std::nullopt;
      // Plain cells have their colours set too, because those set for one cell carry over to the
      // cells drawn after it.
      draw.clrText = colours ? ColourRef(colours->text) : ::GetSysColor(COLOR_WINDOWTEXT);
      draw.clrTextBk = colours ? ColourRef(colours->background) : ::GetSysColor(COLOR_WINDOW);
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void Win32StationWindow::TipShiftUnit(NMLVGETINFOTIPW& tip) const {
  if (tip.iItem < 0 || static_cast<std::size_t>(tip.iItem) >= shift_.units.size() ||
      tip.cchTextMax <= 0) {
    return;
  }
  const std::wstring detail = Wide(shift_.units[static_cast<std::size_t>(tip.iItem)].detail);
  // One place is kept for the terminator, which copy does not write: a buffer of 10 takes 9
  // characters and the zero.
  const std::size_t length = std::min(detail.size(), static_cast<std::size_t>(tip.cchTextMax - 1));
  detail.copy(tip.pszText, length);
  tip.pszText[length] = L'\0';
}

void Win32StationWindow::ChooseImage(const std::string& path) {
  // Leaving the box is no new choice.
  if (path == chosen_) return;
  // Stored before the call, so that the box losing the focus during it does not choose the same
  // path again.
  chosen_ = path;
  window_->ChooseImage(path);
}

void Win32StationWindow::AddPort() {
  std::string name = os::WideToUtf8(WindowText(portName_));
  const auto first = name.find_first_not_of(" \t");
  // Cuts blanks and tabs at both ends: in "  COM3 " the first other character is at 2 and the last
  // at 5, so 4 are kept. A box with nothing else in it passes an empty name on.
  name = first == std::string::npos ? ""
                                    : name.substr(first, name.find_last_not_of(" \t") - first + 1);
  ::SetWindowTextW(portName_, L"");
  window_->AddPort(name);
}

void Win32StationWindow::Browse() {
  // The wizard's dialog, started from the path in the box.
  const std::optional<std::string> chosen = AskForFileToOpen(
      form_, std::string(jobsOnly_ ? window_look::JobDialogFilter : window_look::OpenDialogFilter),
      std::string(jobsOnly_ ? window_look::JobDialogDefaultExt : window_look::OpenDialogDefaultExt),
      os::WideToUtf8(WindowText(imagePath_)));
  // Cancelled: the box and the choice stay as they were.
  if (!chosen) return;
  ::SetWindowTextW(imagePath_, Wide(*chosen).c_str());
  // Text set by the program is no choice by itself, so it is made here.
  ChooseImage(*chosen);
  Give(imagePath_);
}

// The box is rewritten only when its text differs, which keeps the caret in place while the
// operator types. chosen_ follows the new text, so leaving the box afterwards does not choose it
// again.
void Win32StationWindow::ShowImage(const std::string& path, const std::string& about) {
  if (os::WideToUtf8(WindowText(imagePath_)) != path) {
    chosen_ = path;
    ::SetWindowTextW(imagePath_, Wide(path).c_str());
  }
  SetText(imageAbout_, about);
}

void Win32StationWindow::ShowPorts(const std::vector<PortChoice>& ports) {
  // Setting a tick raises the same notification as the operator's click. The flag keeps
  // OnPortChanged from sending the station its own state back.
  fillingPorts_ = true;
  ListView_DeleteAllItems(ports_);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    std::wstring label = Wide(ports[i].label);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    // The row's number is the port's index in `ports`, and OnPortChanged hands it back as such.
    item.iItem = static_cast<int>(i);
    item.pszText = label.data();
    const auto index = static_cast<int>(
        ::SendMessageW(ports_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    ListView_SetCheckState(ports_, index, ports[i].checked);
  }
  fillingPorts_ = false;
}

void Win32StationWindow::ShowControls(const StationControls& controls) {
  // Read by Browse, which picks the file dialog's filter by it.
  jobsOnly_ = controls.jobsOnly;
  SetText(imageLabel_, controls.imageLabel);
  for (const HWND choice :
       {imagePath_, browse_, ports_, portName_, addPort_, continuous_, again_}) {
    ::EnableWindow(choice, controls.choosing);
  }
  ::SendMessageW(continuous_, BM_SETCHECK, controls.continuous ? BST_CHECKED : BST_UNCHECKED, 0);
  ::SendMessageW(again_, BM_SETCHECK, controls.again ? BST_CHECKED : BST_UNCHECKED, 0);
  ::EnableWindow(start_, controls.canStart);
  ::EnableWindow(stop_, controls.canStop);
  // A control disabled above may have had the focus, and a disabled one receives no keys.
  KeepFocusUsable();
}

void Win32StationWindow::ShowTiles(const std::vector<TileView>& tiles) {
  // The windows are rebuilt only when the number of tiles changes; otherwise they are updated in
  // place, which keeps the focus and avoids flicker.
  if (tiles.size() != tiles_.size()) {
    tiles_.clear();
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      // On the heap because the frame keeps a raw pointer to it: when the vector grows, only the
      // unique_ptr moves and the tile stays where it is.
      auto tile = std::make_unique<Tile>();
      tile->frame = ::CreateWindowExW(WS_EX_CONTROLPARENT, TileClass, L"",
                                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN, 0, 0, 0,
                                      0, board_, nullptr, instance, nullptr);
      ::SetWindowLongPtrW(tile->frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tile.get()));
      const DWORD text = SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS;
      tile->name = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->stop = Make(WC_BUTTONW, station_texts::StopPort, BS_PUSHBUTTON | WS_TABSTOP,
                        FirstTileStopId + static_cast<int>(i), tile->frame);
      // After 停止 in the order of Tab.
      tile->takeBack = Make(WC_BUTTONW, station_texts::TakeBackPort, BS_PUSHBUTTON | WS_TABSTOP,
                            FirstTileTakeBackId + static_cast<int>(i), tile->frame);
      tile->adapter = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->status = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->bar = Make(PROGRESS_CLASSW, "", 0, 0, tile->frame);
      ::SendMessageW(tile->bar, PBM_SETRANGE32, 0, 100);
      // Right-aligned text: SS_RIGHT beside SS_LEFTNOWORDWRAP would make a bitmap of it.
      tile->left = Make(WC_STATICW, "", SS_RIGHT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, tile->frame);
      tile->outcome = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->counts = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->trouble = Make(WC_STATICW, "", text, 0, tile->frame);
      // Last of the texts, so that the others keep their order.
      tile->serial = Make(WC_STATICW, "", text, 0, tile->frame);
      // The tool is the frame as a whole. TTF_IDISHWND makes the window handle its id, by which
      // the update below finds it again.
      TOOLINFOW tool =
          Tool(tile->frame, reinterpret_cast<UINT_PTR>(tile->frame), TTF_IDISHWND | TTF_SUBCLASS);
      ::SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
      tiles_.push_back(std::move(tile));
    }
    Layout();
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    Tile& tile = *tiles_[i];
    const TileView& view = tiles[i];
    SetText(tile.name, view.name);
    SetText(tile.serial, view.serial);
    SetText(tile.adapter, view.adapter);
    SetText(tile.status, view.status);
    ::SendMessageW(tile.bar, PBM_SETPOS, static_cast<WPARAM>(std::max(view.percent, 0)), 0);
    SetText(tile.left, view.timeLeft);
    // Tone, brush and repaint go together. A tone without colours leaves the brush null, and
    // TileProc then paints the outcome like any other text.
    if (view.tone != tile.tone) {
      if (tile.toneBrush) ::DeleteObject(tile.toneBrush);
      tile.toneBrush = nullptr;
      tile.tone = view.tone;
      if (const std::optional<ToneColours> colours = ColoursOf(view.tone)) {
        tile.toneBrush = ::CreateSolidBrush(ColourRef(colours->background));
      }
      ::InvalidateRect(tile.outcome, nullptr, TRUE);
    }
    SetText(tile.outcome, view.outcome);
    SetText(tile.counts, view.counts);
    SetText(tile.trouble, view.trouble);
    ::EnableWindow(tile.stop, view.stoppable);
    tile.inUnit = view.inUnit;
    tile.percent = view.percent;
    // Only these three change how the header is divided, so the tile is not laid out again for a
    // new status or percent.
    if (view.takeBack != tile.takeBackShown || view.name != tile.shownName ||
        view.serial != tile.shownSerial) {
      tile.takeBackShown = view.takeBack;
      tile.shownName = view.name;
      tile.shownSerial = view.serial;
      LayoutTile(tile);
    }
    // Needed even without a new layout, since inUnit or percent may have changed what shares the
    // progress line.
    ShowTileLines(tile);
    // Kept in a variable so that the text outlives the message that passes its pointer.
    std::wstring tip = Wide(TileTip(view));
    TOOLINFOW tool =
        Tool(tile.frame, reinterpret_cast<UINT_PTR>(tile.frame), TTF_IDISHWND, tip.c_str());
    ::SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  KeepFocusUsable();
}

// A line that may be cut short, whole in its tooltip `tip`.
void Win32StationWindow::ShowLine(HWND line, UINT_PTR tip, const std::string& text) {
  SetText(line, text);
  std::wstring wide = Wide(text);
  TOOLINFOW tool = Tool(form_, tip, 0, wide.c_str());
  ::SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32StationWindow::ShowAttention(const std::string& text) {
  ShowLine(attention_, AttentionTip, text);
}

void Win32StationWindow::ShowNotice(const std::string& text) { ShowLine(notice_, NoticeTip, text); }

// Each column as wide as its widest cell, and never narrower than its heading needs (some
// list views measure a heading short); the last one to the list's edge.
void Win32StationWindow::FitShiftColumns() const {
  constexpr int atLeast[] = {ShiftTimeWidth, ShiftPortWidth, ShiftOutcomeWidth};
  for (int column = 0; column < 3; ++column) {
    ListView_SetColumnWidth(shiftUnits_, column, LVSCW_AUTOSIZE);
    // The least width is scaled like the rest: 64 becomes 96 at 144 dots per inch.
    const int least = ::MulDiv(atLeast[column], static_cast<int>(dpi_), 96);
    if (ListView_GetColumnWidth(shiftUnits_, column) < least) {
      ListView_SetColumnWidth(shiftUnits_, column, least);
    }
  }
  // For the last column this setting fills what is left of the list, so the other three have to
  // have their widths first.
  ListView_SetColumnWidth(shiftUnits_, 3, LVSCW_AUTOSIZE_USEHEADER);
}

void Win32StationWindow::ShowShift(const ShiftView& shift) {
  // Read before shift_ is replaced. Layout gives the totals no height while they are empty, so it
  // has to run again when they appear or vanish, and it reads the new shift_ for that.
  const bool totalsShown = !shift_.totals.empty();
  shift_ = shift;
  SetText(shiftTotals_, shift.totals);
  if (totalsShown != !shift.totals.empty()) Layout();
  ::SendMessageW(shiftAdapters_, LB_RESETCONTENT, 0, 0);
  for (const ShiftAdapter& adapter : shift.adapters) {
    ::SendMessageW(shiftAdapters_, LB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(adapter.Line()).c_str()));
  }
  ListView_DeleteAllItems(shiftUnits_);
  for (std::size_t i = 0; i < shift.units.size(); ++i) {
    const ShiftUnit& unit = shift.units[i];
    int column = 0;
    // The first cell inserts the row and the other three set their texts in it, so the time has to
    // come first.
    for (const std::string* cell : {&unit.time, &unit.port, &unit.outcome, &unit.detail}) {
      std::wstring text = Wide(*cell);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(i);
      item.iSubItem = column;
      item.pszText = text.data();
      ::SendMessageW(shiftUnits_, column == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, i,
                     reinterpret_cast<LPARAM>(&item));
      ++column;
    }
  }
  // After the rows are in, since the widths are measured from their cells.
  FitShiftColumns();
}

void Win32StationWindow::ShowRecordsLine(const std::string& text) { SetText(recordsLine_, text); }

void Win32StationWindow::ShowError(const std::string& text) {
  ::MessageBoxW(form_, Wide(text).c_str(), Wide(station_texts::ErrorTitle).c_str(),
                MB_ICONERROR | MB_OK);
}

void Win32StationWindow::Focus(StationFocus focus) {
  switch (focus) {
    case StationFocus::Start:
      Give(start_);
      break;
    case StationFocus::Image:
      Give(imagePath_);
      break;
    case StationFocus::Stop:
      Give(stop_);
      break;
    case StationFocus::Window:
      Give(form_);
      break;
  }
}

// While another window is active the control is only remembered, and WM_ACTIVATE gives it the
// focus later. Calling SetFocus at once would bring this window to the front.
void Win32StationWindow::Give(HWND control) {
  focus_ = control;
  if (::GetActiveWindow() == form_) ::SetFocus(control);
}

void Win32StationWindow::KeepFocusUsable() {
  if (!window_) return;
  // While the window is inactive the control it would return to is checked instead.
  const HWND focus = ::GetActiveWindow() == form_ ? ::GetFocus() : focus_;
  // The form with the focus counts as unusable too, so that the station can name a control that
  // has become available since.
  if (!focus || focus == form_ || !::IsWindowEnabled(focus) || !::IsWindowVisible(focus)) {
    Focus(window_->FocusTarget());
  }
}

// Takes the same way as the title bar's close button, the station's CloseQuery included.
void Win32StationWindow::Close() { ::SendMessageW(form_, WM_CLOSE, 0, 0); }

// Queues the call for the thread that owns the window and returns without waiting for it.
void Win32StationWindow::Post(std::function<void()> call) {
  auto* posted = new std::function<void()>(std::move(call));
  // A posted message owns the function. If posting fails, nobody will take it, so it is freed here
  // without being run.
  if (!::PostMessageW(form_, WM_RUN, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

void Win32StationWindow::Later(std::chrono::milliseconds delay, std::function<void()> call) {
  // A fresh number for each call lets several delays run side by side, each finding its own entry
  // when its WM_TIMER comes.
  const UINT_PTR timer = ++lastTimer_;
  timers_.emplace(timer, std::move(call));
  ::SetTimer(form_, timer, static_cast<UINT>(delay.count()), nullptr);
}
