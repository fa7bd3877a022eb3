#include "apps/kavstation/win32/Win32StationWindow.h"

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <optional>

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
constexpr wchar_t ProgramIcon[] = L"KAVSTATION";
constexpr UINT WM_RUN = WM_APP + 1;

enum ControlIds : int {
  ImagePathId = 100,
  BrowseId,
  PortsId,
  PortNameId,
  AddPortId,
  ContinuousId,
  StartId,
  StopId,
  // A tile's stop button: this plus the tile's index.
  FirstTileStopId = 1000,
};

// Layout, in pixels at 96 dots per inch.
constexpr int Margin = 8;
constexpr int Row = 24;
constexpr int LabelWidth = 116;
constexpr int ButtonWidth = 90;
constexpr int PortListHeight = 72;
constexpr int PortNameWidth = 230;
// Four across: sixteen ports fit a 1366 x 768 screen.
constexpr int Columns = 4;
constexpr int TileHeight = 120;
constexpr int TileGap = 4;
constexpr int TileLine = 16;
constexpr int TileStopWidth = 56;
constexpr int TimeLeftWidth = 76;
constexpr int ShiftAdaptersWidth = 230;
// The least widths of the day's units' time, port and outcome.
constexpr int ShiftTimeWidth = 64;
constexpr int ShiftPortWidth = 64;
constexpr int ShiftOutcomeWidth = 72;

COLORREF ColourRef(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

std::wstring Wide(const std::string& text) { return os::Utf8ToWide(text); }

void SetText(HWND control, const std::string& text) {
  const std::wstring wide = Wide(text);
  // Unchanged text is not set again: a tile redrawn ten times a second would flicker.
  if (WindowText(control) != wide) ::SetWindowTextW(control, wide.c_str());
}

void Place(HWND control, int left, int top, int width, int height) {
  ::SetWindowPos(control, nullptr, left, top, std::max(width, 0), std::max(height, 0),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Register(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HICON icon, HICON smallIcon) {
  WNDCLASSEXW windowClass{};
  if (::GetClassInfoExW(instance, name, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.hInstance = instance;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpfnWndProc = proc;
  windowClass.lpszClassName = name;
  ::RegisterClassExW(&windowClass);
}

}  // namespace

// One port's tile: name and adapter, status line, progress and time left, the last outcome
// in colour and words, the port's counts and line trouble, and a stop button of its own.
struct Win32StationWindow::Tile {
  HWND frame;
  HWND name;
  HWND stop;
  HWND adapter;
  HWND status;
  HWND bar;
  HWND left;
  HWND outcome;
  HWND counts;
  HWND trouble;
  TileTone tone = TileTone::Waiting;
  HBRUSH toneBrush = nullptr;

  ~Tile() {
    ::DestroyWindow(frame);
    if (toneBrush) ::DeleteObject(toneBrush);
  }
};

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
  ::CreateWindowExW(WS_EX_CONTROLPARENT | WS_EX_ACCEPTFILES, FormClass,
                    Wide(station_texts::Title).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);

  picture_ =
      static_cast<HBITMAP>(::LoadImageW(instance, L"WIZARD", IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  strip_ = Make(WC_STATICW, "", SS_BITMAP | SS_SUNKEN, 0, form_);
  ::SendMessageW(strip_, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture_));
  imageLabel_ = Make(WC_STATICW, station_texts::ImageLabel, SS_LEFTNOWORDWRAP, 0, form_);
  imagePath_ =
      Make(WC_EDITW, "", ES_AUTOHSCROLL | WS_TABSTOP, ImagePathId, form_, WS_EX_CLIENTEDGE);
  browse_ = Make(WC_BUTTONW, station_texts::Browse, BS_PUSHBUTTON | WS_TABSTOP, BrowseId, form_);
  imageAbout_ = Make(WC_STATICW, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, form_);
  portsLabel_ = Make(WC_STATICW, station_texts::PortsLabel, SS_LEFTNOWORDWRAP, 0, form_);
  ports_ = Make(WC_LISTVIEWW, "",
                LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                PortsId, form_, WS_EX_CLIENTEDGE);
  ListView_SetExtendedListViewStyle(ports_, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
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
  start_ = Make(WC_BUTTONW, station_texts::Start, BS_DEFPUSHBUTTON | WS_TABSTOP, StartId, form_);
  stop_ = Make(WC_BUTTONW, station_texts::Stop, BS_PUSHBUTTON | WS_TABSTOP, StopId, form_);
  notice_ = Make(WC_STATICW, "", SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, form_);
  // The day's units are read, never chosen: no tab stop, no selection.
  shiftTitle_ = Make(WC_STATICW, station_texts::ShiftTitle, SS_LEFTNOWORDWRAP, 0, form_);
  shiftAdapters_ = Make(WC_LISTBOXW, "", LBS_NOSEL | LBS_NOINTEGRALHEIGHT | WS_VSCROLL, 0, form_,
                        WS_EX_CLIENTEDGE);
  shiftUnits_ = Make(WC_LISTVIEWW, "", LVS_REPORT | LVS_NOSORTHEADER, 0, form_, WS_EX_CLIENTEDGE);
  for (const char* heading : {station_texts::ShiftTime, station_texts::ShiftPort,
                              station_texts::ShiftOutcome, station_texts::ShiftDetail}) {
    std::wstring text = Wide(heading);
    LVCOLUMNW shiftColumn{};
    shiftColumn.mask = LVCF_TEXT;
    shiftColumn.pszText = text.data();
    ::SendMessageW(shiftUnits_, LVM_INSERTCOLUMNW,
                   Header_GetItemCount(ListView_GetHeader(shiftUnits_)),
                   reinterpret_cast<LPARAM>(&shiftColumn));
  }

  dpi_ = WindowDpi(form_);
  SetFonts();
  window_ = std::make_unique<StationWindow>(*this, std::move(host), options);
  // The size of the tiles' smallest screen, less its task bar.
  const auto scaled = [this](int length) { return ::MulDiv(length, static_cast<int>(dpi_), 96); };
  ::SetWindowPos(form_, nullptr, 0, 0, scaled(1280), scaled(720),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

Win32StationWindow::~Win32StationWindow() {
  // The station ends before the window that its calls are posted to.
  window_.reset();
  tiles_.clear();
  if (form_) {
    MSG message;
    while (::PeekMessageW(&message, form_, WM_RUN, WM_RUN, PM_REMOVE)) {
      delete reinterpret_cast<std::function<void()>*>(message.lParam);
    }
    ::DestroyWindow(form_);
  }
  if (font_) ::DeleteObject(font_);
  if (picture_) ::DeleteObject(picture_);
}

HWND Win32StationWindow::Make(const wchar_t* windowClass, const std::string& text, DWORD style,
                              int id, HWND parent, DWORD exStyle) {
  const HWND control = ::CreateWindowExW(
      exStyle, windowClass, Wide(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, parent,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
  if (font_) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  return control;
}

void Win32StationWindow::Show() {
  ::ShowWindow(form_, SW_SHOW);
  ::UpdateWindow(form_);
}

bool Win32StationWindow::PreTranslate(MSG& message) {
  if (!form_ || (message.hwnd != form_ && !::IsChild(form_, message.hwnd))) return false;
  if (message.message == WM_KEYDOWN &&
      (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) {
    const bool repeated = (message.lParam & (LPARAM{1} << 30)) != 0;
    const HWND focus = ::GetFocus();
    if (message.wParam == VK_ESCAPE) {
      window_->Key(StationKey::Escape, repeated);
    } else if (focus == portName_) {
      // Enter in the port's name box adds the port; it starts nothing.
      if (!repeated) AddPort();
    } else {
      // Enter in the image's box takes the image as it is, then starts with it.
      if (focus == imagePath_) ChooseImage(os::WideToUtf8(WindowText(imagePath_)));
      window_->Key(StationKey::Enter, repeated);
    }
    return true;
  }
  return ::IsDialogMessageW(form_, &message) != FALSE;
}

// The wizard's font, at the window's dots per inch.
void Win32StationWindow::SetFonts() {
  const HFONT font = ::CreateFontW(
      -::MulDiv(window_look::FontHeight, static_cast<int>(dpi_), 96), 0, 0, 0, FW_NORMAL, FALSE,
      FALSE, FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
      DEFAULT_PITCH | FF_DONTCARE, Wide(std::string(window_look::FontName)).c_str());
  const auto setFont = [font](HWND control) {
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  };
  for (const HWND control :
       {imageLabel_, imagePath_, browse_, imageAbout_, portsLabel_, ports_, portName_, addPort_,
        continuous_, start_, stop_, notice_, shiftTitle_, shiftAdapters_, shiftUnits_}) {
    setFont(control);
  }
  for (const auto& tile : tiles_) {
    for (const HWND control : {tile->name, tile->stop, tile->adapter, tile->status, tile->left,
                               tile->outcome, tile->counts, tile->trouble}) {
      setFont(control);
    }
  }
  if (font_) ::DeleteObject(font_);
  font_ = font;
}

void Win32StationWindow::Layout() {
  const auto s = [this](int length) { return ::MulDiv(length, static_cast<int>(dpi_), 96); };
  RECT client;
  ::GetClientRect(form_, &client);
  BITMAP bitmap{};
  if (picture_) ::GetObjectW(picture_, sizeof bitmap, &bitmap);
  Place(strip_, s(Margin), s(Margin), bitmap.bmWidth + 2, bitmap.bmHeight + 2);
  const int left = s(Margin) * 2 + bitmap.bmWidth + 2;
  const int whole = client.right - s(Margin);
  // The choice takes the left half of the top, the day's units the right.
  const int right = left + (whole - left - s(Margin)) / 2;
  const int row = s(Row);
  int top = s(Margin);
  Place(imageLabel_, left, top + s(4), s(LabelWidth), s(TileLine));
  Place(imagePath_, left + s(LabelWidth), top, right - left - s(LabelWidth + ButtonWidth + 6), row);
  Place(browse_, right - s(ButtonWidth), top, s(ButtonWidth), row);
  top += row + s(4);
  Place(imageAbout_, left + s(LabelWidth), top, right - left - s(LabelWidth), s(TileLine + 2));
  top += s(TileLine + 6);
  Place(portsLabel_, left, top + s(4), s(LabelWidth), s(TileLine));
  const int listWidth = right - left - s(LabelWidth + PortNameWidth + 6);
  Place(ports_, left + s(LabelWidth), top, listWidth, s(PortListHeight));
  ListView_SetColumnWidth(ports_, 0, listWidth - ::GetSystemMetrics(SM_CXVSCROLL) - s(4));
  Place(portName_, right - s(PortNameWidth), top, s(PortNameWidth), row);
  Place(addPort_, right - s(PortNameWidth), top + row + s(4), s(ButtonWidth), row);
  top += s(PortListHeight + 6);
  Place(continuous_, left, top, right - left - s(2 * ButtonWidth + 12), row);
  Place(start_, right - s(2 * ButtonWidth + 6), top, s(ButtonWidth), row);
  Place(stop_, right - s(ButtonWidth), top, s(ButtonWidth), row);
  top += row + s(6);
  const int shiftLeft = right + s(Margin);
  Place(shiftTitle_, shiftLeft, s(Margin + 4), whole - shiftLeft, s(TileLine));
  const int shiftTop = s(Margin + 4 + TileLine + 4);
  const int shiftHeight = top - s(6) - shiftTop;
  Place(shiftAdapters_, shiftLeft, shiftTop, s(ShiftAdaptersWidth), shiftHeight);
  Place(shiftUnits_, shiftLeft + s(ShiftAdaptersWidth + 6), shiftTop,
        whole - shiftLeft - s(ShiftAdaptersWidth + 6), shiftHeight);
  FitShiftColumns();

  const int noticeTop = client.bottom - s(Margin + TileLine + 2);
  Place(notice_, left, noticeTop, whole - left, s(TileLine + 2));
  const int tileWidth = (whole - left - s(TileGap) * (Columns - 1)) / Columns;
  for (std::size_t i = 0; i < tiles_.size(); ++i) {
    const int column = static_cast<int>(i) % Columns, line = static_cast<int>(i) / Columns;
    Place(tiles_[i]->frame, left + column * (tileWidth + s(TileGap)),
          top + line * s(TileHeight + TileGap), tileWidth, s(TileHeight));
    LayoutTile(*tiles_[i], tileWidth);
  }
  ::InvalidateRect(form_, nullptr, TRUE);
}

void Win32StationWindow::LayoutTile(const Tile& tile, int width) const {
  const auto s = [this](int length) { return ::MulDiv(length, static_cast<int>(dpi_), 96); };
  const int inner = width - s(12);
  const int line = s(TileLine);
  // Seven lines, the first as high as the stop button, inside the tile's border.
  int top = s(2);
  Place(tile.name, s(5), top + s(2), inner - s(TileStopWidth + 4), line);
  Place(tile.stop, width - s(TileStopWidth + 7), top, s(TileStopWidth), line + s(3));
  top += line + s(3);
  for (const HWND text : {tile.adapter, tile.status}) {
    Place(text, s(5), top, inner, line);
    top += line;
  }
  Place(tile.bar, s(5), top + s(2), inner - s(TimeLeftWidth + 4), line - s(4));
  Place(tile.left, width - s(TimeLeftWidth + 7), top, s(TimeLeftWidth), line);
  top += line;
  for (const HWND text : {tile.outcome, tile.counts, tile.trouble}) {
    Place(text, s(5), top, inner, line);
    top += line;
  }
}

LRESULT CALLBACK Win32StationWindow::FormProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<Win32StationWindow*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->form_ = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<Win32StationWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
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
      return ::SendMessageW(::GetAncestor(window, GA_ROOT), message, wParam, lParam);
    case WM_CTLCOLORSTATIC: {
      const auto* tile = reinterpret_cast<const Tile*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      const auto dc = reinterpret_cast<HDC>(wParam);
      const auto control = reinterpret_cast<HWND>(lParam);
      if (tile && control == tile->outcome && tile->toneBrush) {
        const std::optional<ToneColours> colours = ColoursOf(tile->tone);
        ::SetTextColor(dc, ColourRef(colours->text));
        ::SetBkColor(dc, ColourRef(colours->background));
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

LRESULT Win32StationWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_RUN: {
      const std::unique_ptr<std::function<void()>> call(
          reinterpret_cast<std::function<void()>*>(lParam));
      (*call)();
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
        if (header->code == LVN_ITEMCHANGING) return TRUE;
        if (header->code == NM_CUSTOMDRAW) {
          return DrawShiftUnit(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        }
      }
      return 0;
    }
    case WM_DROPFILES: {
      const auto drop = reinterpret_cast<HDROP>(wParam);
      if (window_->Controls().choosing && ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
        std::wstring path(::DragQueryFileW(drop, 0, nullptr, 0) + 1, L'\0');
        path.resize(::DragQueryFileW(drop, 0, path.data(), static_cast<UINT>(path.size())));
        ::SetWindowTextW(imagePath_, path.c_str());
        ChooseImage(os::WideToUtf8(path));
      }
      ::DragFinish(drop);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus == form_ || ::IsChild(form_, focus)) focus_ = focus;
      } else if (!HIWORD(wParam)) {
        ::SetFocus(focus_ && ::IsWindow(focus_) && ::IsWindowEnabled(focus_) ? focus_ : form_);
      }
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_GETMINMAXINFO: {
      // Room for four tiles across.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      limits->ptMinTrackSize.x = ::MulDiv(1000, static_cast<int>(dpi_), 96);
      limits->ptMinTrackSize.y = ::MulDiv(480, static_cast<int>(dpi_), 96);
      return 0;
    }
    case WM_DPICHANGED: {
      dpi_ = HIWORD(wParam);
      SetFonts();
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      ::SetWindowPos(form_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_CLOSE:
      if (window_->CloseQuery()) ::DestroyWindow(form_);
      return 0;
    case WM_DESTROY:
      if (endsProgram_) ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(form_, message, wParam, lParam);
  }
}

// A button disabled since a key was typed ahead at it still reports a click, which is no
// press.
void Win32StationWindow::OnCommand(int id, int code) {
  const HWND control = ::GetDlgItem(form_, id);
  if (code == EN_KILLFOCUS && id == ImagePathId) {
    ChooseImage(os::WideToUtf8(WindowText(imagePath_)));
    return;
  }
  if (code != BN_CLICKED) return;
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
      window_->SetContinuous(::SendMessageW(continuous_, BM_GETCHECK, 0, 0) == BST_CHECKED);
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
  if (fillingPorts_ || !(change.uChanged & LVIF_STATE) ||
      !((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK)) {
    return;
  }
  // State image 2 is the ticked box, 1 the empty one.
  window_->CheckPort(static_cast<std::size_t>(change.iItem),
                     (change.uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2));
}

LRESULT Win32StationWindow::DrawShiftUnit(NMLVCUSTOMDRAW& draw) const {
  switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT:
      return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
      const std::size_t row = draw.nmcd.dwItemSpec;
      const std::optional<ToneColours> colours = draw.iSubItem == 2 && row < shift_.units.size()
                                                     ? ColoursOf(shift_.units[row].tone)
                                                     : std::nullopt;
      draw.clrText = colours ? ColourRef(colours->text) : ::GetSysColor(COLOR_WINDOWTEXT);
      draw.clrTextBk = colours ? ColourRef(colours->background) : ::GetSysColor(COLOR_WINDOW);
      return CDRF_NEWFONT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

void Win32StationWindow::ChooseImage(const std::string& path) {
  // Leaving the box is no new choice.
  if (path == chosen_) return;
  chosen_ = path;
  window_->ChooseImage(path);
}

void Win32StationWindow::AddPort() {
  std::string name = os::WideToUtf8(WindowText(portName_));
  const auto first = name.find_first_not_of(" \t");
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
  if (!chosen) return;
  ::SetWindowTextW(imagePath_, Wide(*chosen).c_str());
  ChooseImage(*chosen);
  Give(imagePath_);
}

void Win32StationWindow::ShowImage(const std::string& path, const std::string& about) {
  if (os::WideToUtf8(WindowText(imagePath_)) != path) {
    chosen_ = path;
    ::SetWindowTextW(imagePath_, Wide(path).c_str());
  }
  SetText(imageAbout_, about);
}

void Win32StationWindow::ShowPorts(const std::vector<PortChoice>& ports) {
  fillingPorts_ = true;
  ListView_DeleteAllItems(ports_);
  for (std::size_t i = 0; i < ports.size(); ++i) {
    std::wstring label = Wide(ports[i].label);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = label.data();
    const auto index = static_cast<int>(
        ::SendMessageW(ports_, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    ListView_SetCheckState(ports_, index, ports[i].checked);
  }
  fillingPorts_ = false;
}

void Win32StationWindow::ShowControls(const StationControls& controls) {
  jobsOnly_ = controls.jobsOnly;
  for (const HWND choice : {imagePath_, browse_, ports_, portName_, addPort_, continuous_}) {
    ::EnableWindow(choice, controls.choosing);
  }
  ::SendMessageW(continuous_, BM_SETCHECK, controls.continuous ? BST_CHECKED : BST_UNCHECKED, 0);
  ::EnableWindow(start_, controls.canStart);
  ::EnableWindow(stop_, controls.canStop);
  KeepFocusUsable();
}

void Win32StationWindow::ShowTiles(const std::vector<TileView>& tiles) {
  if (tiles.size() != tiles_.size()) {
    tiles_.clear();
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      auto tile = std::make_unique<Tile>();
      tile->frame = ::CreateWindowExW(WS_EX_CONTROLPARENT, TileClass, L"",
                                      WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPCHILDREN, 0, 0, 0,
                                      0, form_, nullptr, instance, nullptr);
      ::SetWindowLongPtrW(tile->frame, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(tile.get()));
      const DWORD text = SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS;
      tile->name = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->stop = Make(WC_BUTTONW, station_texts::StopPort, BS_PUSHBUTTON | WS_TABSTOP,
                        FirstTileStopId + static_cast<int>(i), tile->frame);
      tile->adapter = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->status = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->bar = Make(PROGRESS_CLASSW, "", 0, 0, tile->frame);
      ::SendMessageW(tile->bar, PBM_SETRANGE32, 0, 100);
      tile->left = Make(WC_STATICW, "", text | SS_RIGHT, 0, tile->frame);
      tile->outcome = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->counts = Make(WC_STATICW, "", text, 0, tile->frame);
      tile->trouble = Make(WC_STATICW, "", text, 0, tile->frame);
      tiles_.push_back(std::move(tile));
    }
    Layout();
  }
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    Tile& tile = *tiles_[i];
    const TileView& view = tiles[i];
    SetText(tile.name, view.name);
    SetText(tile.adapter, view.adapter);
    SetText(tile.status, view.status);
    ::ShowWindow(tile.bar, view.percent >= 0 ? SW_SHOWNA : SW_HIDE);
    ::SendMessageW(tile.bar, PBM_SETPOS, static_cast<WPARAM>(std::max(view.percent, 0)), 0);
    SetText(tile.left, view.timeLeft);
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
  }
  KeepFocusUsable();
}

void Win32StationWindow::ShowNotice(const std::string& text) { SetText(notice_, text); }

// Each column as wide as its widest cell, and never narrower than its heading needs (some
// list views measure a heading short); the last one to the list's edge.
void Win32StationWindow::FitShiftColumns() const {
  constexpr int atLeast[] = {ShiftTimeWidth, ShiftPortWidth, ShiftOutcomeWidth};
  for (int column = 0; column < 3; ++column) {
    ListView_SetColumnWidth(shiftUnits_, column, LVSCW_AUTOSIZE);
    const int least = ::MulDiv(atLeast[column], static_cast<int>(dpi_), 96);
    if (ListView_GetColumnWidth(shiftUnits_, column) < least) {
      ListView_SetColumnWidth(shiftUnits_, column, least);
    }
  }
  ListView_SetColumnWidth(shiftUnits_, 3, LVSCW_AUTOSIZE_USEHEADER);
}

void Win32StationWindow::ShowShift(const ShiftView& shift) {
  shift_ = shift;
  ::SendMessageW(shiftAdapters_, LB_RESETCONTENT, 0, 0);
  for (const ShiftAdapter& adapter : shift.adapters) {
    ::SendMessageW(shiftAdapters_, LB_ADDSTRING, 0,
                   reinterpret_cast<LPARAM>(Wide(adapter.Line()).c_str()));
  }
  ListView_DeleteAllItems(shiftUnits_);
  for (std::size_t i = 0; i < shift.units.size(); ++i) {
    const ShiftUnit& unit = shift.units[i];
    int column = 0;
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
  FitShiftColumns();
}

void Win32StationWindow::ShowError(const std::string& text) {
  ::MessageBoxW(form_, Wide(text).c_str(), Wide(station_texts::ErrorTitle).c_str(),
                MB_ICONERROR | MB_OK);
}

void Win32StationWindow::Focus(StationFocus focus) {
  Give(focus == StationFocus::Start ? start_ : form_);
}

void Win32StationWindow::Give(HWND control) {
  focus_ = control;
  if (::GetActiveWindow() == form_) ::SetFocus(control);
}

void Win32StationWindow::KeepFocusUsable() {
  const HWND focus = ::GetActiveWindow() == form_ ? ::GetFocus() : focus_;
  if (!focus || !::IsWindowEnabled(focus)) Give(form_);
}

void Win32StationWindow::Close() { ::SendMessageW(form_, WM_CLOSE, 0, 0); }

void Win32StationWindow::Post(std::function<void()> call) {
  auto* posted = new std::function<void()>(std::move(call));
  if (!::PostMessageW(form_, WM_RUN, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}
