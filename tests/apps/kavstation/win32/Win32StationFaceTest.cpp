// kavstation's Win32 face driven with window messages over the double of kavflash: Enter
// starts, Esc stops, Enter in the port's name box adds the port, ticks and drops reach the
// behaviour, tiles wear their colours, sixteen fit a small screen beside the day's units,
// and the program file has its own icon and Japanese version. And a whole station on real
// ports, chosen and started with keys typed through the system's input, when a script serves
// them.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KavVersion.h"
#include "apps/kavstation/win32/Win32StationWindow.h"
#include "apps/windows/win32/Win32Text.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/PortList.h"
#include "platform/os/WideText.h"
#include "services/recording/Recording.h"
#include "services/runs/ExitCodes.h"
#include "tests/support/JobBench.h"
#include "tests/support/StationBench.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnvironment.h"

namespace {

using Bench = StationBench;

// The face with its window shown and active, and the program's loop around it.
class Face {
 public:
  Face(StationWindow::Host host, const StationOptions& options)
      : face_(std::move(host), options, false) {
    face_.Show();
    ::SetForegroundWindow(face_.Window());
    Pump();
  }
  Win32StationWindow& operator*() { return face_; }
  Win32StationWindow* operator->() { return &face_; }

  void Pump() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!face_.PreTranslate(message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
    }
  }
  bool PumpUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
      Pump();
    }
    return true;
  }
  // A key as the keyboard sends it to the control with the focus; `held` for its repeat.
  void Key(WPARAM key, bool held = false) {
    const HWND target = ::GetFocus() ? ::GetFocus() : face_.Window();
    const auto scanCode = static_cast<LPARAM>(::MapVirtualKeyW(static_cast<UINT>(key), 0)) << 16;
    ::PostMessageW(target, WM_KEYDOWN, key, 1 | scanCode | (held ? LPARAM{1} << 30 : 0));
    ::PostMessageW(target, WM_KEYUP, key, 1 | scanCode | (LPARAM{3} << 30));
    Pump();
  }
  // `text` as a keyboard-wedge scanner types it at the control with the focus: each
  // character as the keyboard's translation gives it, with no pause between them.
  void Type(const std::wstring& text) {
    const HWND target = ::GetFocus() ? ::GetFocus() : face_.Window();
    for (const wchar_t c : text) ::PostMessageW(target, WM_CHAR, c, 1);
    Pump();
  }
  // Alt with `letter`, as the keyboard sends it to the control with the focus.
  void Alt(wchar_t letter) {
    const HWND target = ::GetFocus() ? ::GetFocus() : face_.Window();
    ::PostMessageW(target, WM_SYSCHAR, letter, 1 | (LPARAM{1} << 29));
    Pump();
  }
  // The window's child controls of `windowClass`, in creation order, tiles' included.
  std::vector<HWND> Controls(const wchar_t* windowClass) const {
    struct Search {
      const wchar_t* windowClass;
      std::vector<HWND> found;
    } search{windowClass, {}};
    ::EnumChildWindows(
        face_.Window(),
        [](HWND child, LPARAM context) {
          auto* into = reinterpret_cast<Search*>(context);
          wchar_t name[64] = {};
          ::GetClassNameW(child, name, 64);
          if (::lstrcmpiW(name, into->windowClass) == 0) into->found.push_back(child);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  HWND Static(const std::string& text) const {
    for (const HWND label : Controls(WC_STATICW)) {
      if (Text(label) == text) return label;
    }
    return nullptr;
  }
  HWND Button(const std::string& caption) const {
    for (const HWND button : Controls(WC_BUTTONW)) {
      if (Text(button) == caption) return button;
    }
    return nullptr;
  }
  // The static controls of tile `index`, top to bottom: name, adapter, status, time left,
  // outcome, counts, trouble; then the serial beside the name.
  std::vector<HWND> Tile(std::size_t index) const {
    const std::vector<HWND> tiles = Controls(L"KavStationTile");
    std::vector<HWND> texts;
    if (index >= tiles.size()) return texts;
    for (HWND child = ::GetWindow(tiles[index], GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[64] = {};
      ::GetClassNameW(child, name, 64);
      if (::lstrcmpiW(name, WC_STATICW) == 0) texts.push_back(child);
    }
    return texts;
  }
  std::string TileText(std::size_t index, std::size_t line) const {
    const std::vector<HWND> texts = Tile(index);
    return line < texts.size() ? Text(texts[line]) : "(no tile " + std::to_string(index) + ")";
  }
  static std::string Text(HWND window) { return os::WideToUtf8(WindowText(window)); }

 private:
  Win32StationWindow face_;
};

constexpr std::size_t Status = 2, Outcome = 4, Counts = 5, Serial = 7;

// Keys go to an enabled control of the window, or to the window itself.
void ExpectFocusKept(Face& face) {
  const HWND focus = ::GetFocus();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(focus == face->Window() || ::IsChild(face->Window(), focus));
  EXPECT_TRUE(::IsWindowEnabled(focus)) << Face::Text(focus);
}

// The background a static control of a tile is drawn on.
COLORREF Background(HWND text) {
  const HDC dc = ::CreateCompatibleDC(nullptr);
  ::SendMessageW(::GetParent(text), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(text));
  const COLORREF colour = ::GetBkColor(dc);
  ::DeleteDC(dc);
  return colour;
}

TEST(Win32StationFace, EnterStartsEscStopsAndTheWindowStaysWhileUnitsAreWritten) {
  Bench bench;
  Face face(bench.Host(), bench.Options({"hold-a", "hold-b", "good-c"}));
  const HWND start = face.Button("開始(&S)");
  ASSERT_TRUE(start);
  EXPECT_EQ(::GetFocus(), start);

  face.Key(VK_RETURN, true);
  EXPECT_FALSE(face->Behaviour().Running()) << "a held Enter started the station";
  face.Key(VK_RETURN);
  ASSERT_TRUE(face->Behaviour().Running());
  EXPECT_FALSE(::IsWindowEnabled(start));
  ExpectFocusKept(face);
  ASSERT_TRUE(face.PumpUntil([&] {
    return face.TileText(0, Status) == "ファームウェアを書き込み中です" &&
           face.TileText(2, Outcome) == "更新完了 KAV60 V2.00";
  }));
  EXPECT_EQ(Background(face.Tile(2)[Outcome]), RGB(0x2e, 0x7d, 0x32));
  EXPECT_EQ(Background(face.Tile(0)[Outcome]), RGB(0xff, 0xf4, 0xc2));

  ::SendMessageW(face->Window(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(::IsWindow(face->Window()));
  bool noticed = false;
  for (const HWND text : face.Controls(WC_STATICW)) {
    noticed |= Face::Text(text) == "更新中は閉じられません。[停止]で止めてから閉じてください。";
  }
  EXPECT_TRUE(noticed);

  face.Key(VK_ESCAPE);
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  EXPECT_EQ(face.TileText(0, Outcome), "中断");
  EXPECT_EQ(face.TileText(1, Outcome), "中断");
  EXPECT_EQ(Background(face.Tile(1)[Outcome]), RGB(0x75, 0x75, 0x75));
  EXPECT_EQ(face->Behaviour().ExitCode(), ExitCancelled);
  ExpectFocusKept(face);
  ::SendMessageW(face->Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(face->Window(), nullptr);
}

// A keyboard-wedge scanner types at whatever has the focus, here the 停止 button: its Enter
// ends the scan and presses nothing. A tile waiting for its scan stands out in its own tone.
TEST(Win32StationFace, ScansTypedAtTheFocusedButtonGoToTheirPorts) {
  Bench bench;
  StationOptions options = bench.Options({"scan-a", "scan-b"});
  options.askUnit = true;
  Face face(bench.Host(), options);
  face.Key(VK_RETURN);
  ASSERT_TRUE(face->Behaviour().Running());
  ASSERT_TRUE(face.PumpUntil([&] {
    return face.TileText(0, Outcome) == "スキャン待ち" &&
           face.TileText(1, Outcome) == "スキャン待ち";
  }));
  EXPECT_EQ(Background(face.Tile(0)[Outcome]), RGB(0xbb, 0xde, 0xfb));
  ASSERT_EQ(::GetFocus(), face.Button("停止(&T)"));
  face.Type(L"scan-b=KAV60-00000002");
  face.Key(VK_RETURN);
  face.Type(L"KAV60-00000001");
  face.Key(VK_RETURN);
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  EXPECT_EQ(face.TileText(0, 0), "scan-a");
  EXPECT_EQ(face.TileText(0, Serial), "KAV60-00000001");
  EXPECT_EQ(face.TileText(1, 0), "scan-b");
  EXPECT_EQ(face.TileText(1, Serial), "KAV60-00000002");
  EXPECT_EQ(face.TileText(0, Outcome), "更新完了 KAV60 V2.00");
  EXPECT_EQ(face.TileText(1, Outcome), "更新完了 KAV60 V2.00");
  EXPECT_EQ(face->Behaviour().ExitCode(), ExitSuccess);
  ::SendMessageW(face->Window(), WM_CLOSE, 0, 0);
}

// A serial scanned for the wrong port is taken back from the keyboard: Tab reaches the tile's
// 取消, shown only while its run waits for the unit, and Space presses it; the tile asks for a
// scan again and the keys stay in sight.
TEST(Win32StationFace, ATilesSerialIsTakenBackWithTheKeys) {
  Bench bench;
  StationOptions options = bench.Options({"place-a"});
  options.continuous = true;
  options.askUnit = true;
  Face face(bench.Host(), options);
  face.Key(VK_RETURN);
  ASSERT_TRUE(face->Behaviour().Running());
  ASSERT_TRUE(face.PumpUntil([&] { return face.TileText(0, Outcome) == "スキャン待ち"; }));
  const HWND takeBack = face.Button("取消");
  ASSERT_NE(takeBack, nullptr);
  EXPECT_FALSE(::IsWindowVisible(takeBack)) << "no serial to take back yet";
  face.Type(L"KAV60-00000011");
  face.Key(VK_RETURN);
  ASSERT_TRUE(face.PumpUntil([&] { return ::IsWindowVisible(takeBack) != FALSE; }));
  EXPECT_EQ(face.TileText(0, 0), "place-a");
  EXPECT_EQ(face.TileText(0, Serial), "KAV60-00000011");
  for (int tabs = 0; tabs < 12 && ::GetFocus() != takeBack; ++tabs) face.Key(VK_TAB);
  ASSERT_EQ(::GetFocus(), takeBack) << Face::Text(::GetFocus());
  face.Key(VK_SPACE);
  ASSERT_TRUE(face.PumpUntil([&] {
    return face.TileText(0, Outcome) == "スキャン待ち" && face.TileText(0, Serial).empty();
  }));
  EXPECT_FALSE(::IsWindowVisible(takeBack));
  ExpectFocusKept(face);
  EXPECT_TRUE(::IsWindowVisible(::GetFocus()));
  face.Key(VK_ESCAPE);
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  ::SendMessageW(face->Window(), WM_CLOSE, 0, 0);
}

TEST(Win32StationFace, InProductionModeAJobIsTakenAndEnterStartsIt) {
  JobBench jobs;
  const ScopedEnvironment trust{"KAVFLASH_CONFIG_DIR", jobs.Trust()};
  jobs.SetProduction(true);
  const std::string digest = jobs.WriteImage("kav60.kav", NormalImage("60", 2048));
  Bench bench;
  StationOptions options = bench.Options({"good-a", "good-b"});
  options.image.clear();
  options.job =
      jobs.WriteJob("kav60.kavjob", JobBench::Manifest("KAV60 V2.00", "kav60.kav", digest));
  Face face(bench.Host(), options);
  EXPECT_TRUE(face->Behaviour().Controls().jobsOnly);
  EXPECT_TRUE(face->Behaviour().Controls().canStart);
  EXPECT_TRUE(face.Static("ジョブ(&F):"));
  EXPECT_FALSE(face.Static("ファームウェア(&F):"));
  face.Key(VK_RETURN);
  ASSERT_TRUE(face->Behaviour().Running());
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  EXPECT_EQ(face.TileText(0, Outcome), "更新完了 KAV60 V2.00");
  EXPECT_EQ(face.TileText(1, Outcome), "更新完了 KAV60 V2.00");
}

TEST(Win32StationFace, EnterInThePortNameBoxAddsThePortAndStartsNothing) {
  Bench bench;
  Face face(bench.Host(), bench.Options({}));
  const std::vector<HWND> edits = face.Controls(WC_EDITW);
  ASSERT_EQ(edits.size(), 2u);
  const HWND name = edits[1];
  ::SetWindowTextW(name, L" good-x ");
  ::SetFocus(name);
  face.Key(VK_RETURN);
  EXPECT_FALSE(face->Behaviour().Running());
  const HWND ports = face.Controls(WC_LISTVIEWW).at(0);
  ASSERT_EQ(ListView_GetItemCount(ports), 1);
  wchar_t label[64] = {};
  ListView_GetItemText(ports, 0, 0, label, 64);
  EXPECT_EQ(os::WideToUtf8(label), "good-x");
  EXPECT_TRUE(ListView_GetCheckState(ports, 0));
  EXPECT_EQ(Face::Text(name), "");
  EXPECT_TRUE(::IsWindowEnabled(face.Button("開始(&S)")));
}

TEST(Win32StationFace, TickingAMachinesPortAndDroppingAnImageReachTheBehaviour) {
  Bench bench;
  host::SerialPortInfo machine;
  machine.device = "good-m";
  StationOptions options = bench.Options({});
  options.image.clear();
  Face face(bench.Host({machine}), options);
  const HWND start = face.Button("開始(&S)");
  const HWND ports = face.Controls(WC_LISTVIEWW).at(0);
  ASSERT_EQ(ListView_GetItemCount(ports), 1);
  EXPECT_FALSE(::IsWindowEnabled(start));

  ListView_SetCheckState(ports, 0, TRUE);
  face.Pump();
  EXPECT_FALSE(::IsWindowEnabled(start)) << "no image yet";

  // A file dropped from Explorer: DROPFILES and the wide path, ending in two NULs.
  const std::wstring path = os::Utf8ToWide(bench.image);
  const SIZE_T size = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
  const HGLOBAL drop = ::GlobalAlloc(GHND, size);
  auto* files = static_cast<DROPFILES*>(::GlobalLock(drop));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), path.c_str(),
              path.size() * sizeof(wchar_t));
  ::GlobalUnlock(drop);
  ::SendMessageW(face->Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
  EXPECT_EQ(Face::Text(face.Controls(WC_EDITW).at(0)), bench.image);
  EXPECT_TRUE(::IsWindowEnabled(start));

  face.Key(VK_RETURN);
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  EXPECT_EQ(face.TileText(0, Outcome), "更新完了 KAV60 V2.00");
  EXPECT_EQ(face->Behaviour().ExitCode(), ExitSuccess);
}

// The window's tooltips.
HWND Tips() {
  HWND tips = nullptr;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM context) {
        wchar_t name[64] = {};
        ::GetClassNameW(window, name, 64);
        if (::lstrcmpiW(name, TOOLTIPS_CLASSW) == 0) *reinterpret_cast<HWND*>(context) = window;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&tips));
  return tips;
}

// What the tooltip of tile `frame` says.
std::string TipOf(HWND frame) {
  wchar_t text[1024] = {};
  TOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = frame;
  tool.uId = reinterpret_cast<UINT_PTR>(frame);
  tool.lpszText = text;
  ::SendMessageW(Tips(), TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return os::WideToUtf8(text);
}

// What the tooltip over the place of `control` says, among those of the window itself.
std::string TipOver(HWND form, HWND control) {
  RECT place;
  ::GetWindowRect(control, &place);
  ::MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&place), 2);
  const HWND tips = Tips();
  const auto count = static_cast<UINT>(::SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0));
  for (UINT i = 0; i < count; ++i) {
    wchar_t text[1024] = {};
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.lpszText = text;
    if (!::SendMessageW(tips, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&tool))) continue;
    if (tool.hwnd == form && tool.rect.left == place.left && tool.rect.top == place.top &&
        tool.rect.right == place.right && tool.rect.bottom == place.bottom) {
      return os::WideToUtf8(text);
    }
  }
  return "(no tooltip there)";
}

// Whether `text` shows whole in its control, in the control's font.
bool Whole(HWND text) {
  const std::wstring wide = WindowText(text);
  const HDC dc = ::GetDC(text);
  const HGDIOBJ was =
      ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(text, WM_GETFONT, 0, 0)));
  SIZE size{};
  ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  ::SelectObject(dc, was);
  ::ReleaseDC(text, dc);
  RECT area;
  ::GetClientRect(text, &area);
  return size.cx <= area.right;
}

// Sixteen ports on the line's screens: every tile in view without a scroll bar, of one size
// in rows and columns, every text whole or whole in its tile's tooltip; and the day's units
// beside them.
TEST(Win32StationFace, SixteenTilesFitTheLinesScreens) {
  const struct {
    const char* what;
    int width, height, dpi;
  } screens[] = {
      {"1024 x 600", 1024, 560, 96},
      {"1366 x 768", 1366, 728, 96},
      {"1366 x 768 at 144 dpi", 1366, 708, 144},
  };
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.what);
    Bench bench;
    std::vector<std::string> ports;
    for (int i = 0; i < 16; ++i) {
      // One name long enough to be cut short in any tile.
      ports.push_back((i == 5 ? std::string(300, 'n') + "-" : "") + "good-" + std::to_string(i));
    }
    Face face(bench.Host(), bench.Options(ports));
    if (screen.dpi != 96) {
      RECT suggested{0, 0, screen.width, screen.height};
      ::SendMessageW(face->Window(), WM_DPICHANGED, MAKEWPARAM(screen.dpi, screen.dpi),
                     reinterpret_cast<LPARAM>(&suggested));
    }
    ::SetWindowPos(face->Window(), nullptr, 0, 0, screen.width, screen.height, SWP_NOZORDER);
    face->Behaviour().Start();
    ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
    RECT window;
    ::GetWindowRect(face->Window(), &window);
    EXPECT_LE(window.right - window.left, screen.width) << "a long name widened the window";
    const std::vector<HWND> boards = face.Controls(L"KavStationBoard");
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_FALSE(::GetWindowLongW(boards[0], GWL_STYLE) & WS_VSCROLL) << "the tiles scroll";
    RECT view;
    ::GetClientRect(boards[0], &view);
    const std::vector<HWND> tiles = face.Controls(L"KavStationTile");
    ASSERT_EQ(tiles.size(), 16u);
    const auto placed = [&](HWND tile) {
      RECT area;
      ::GetWindowRect(tile, &area);
      ::MapWindowPoints(nullptr, boards[0], reinterpret_cast<POINT*>(&area), 2);
      return area;
    };
    const RECT first = placed(tiles[0]);
    int columns = 0;
    for (const HWND tile : tiles) columns += placed(tile).top == first.top ? 1 : 0;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      SCOPED_TRACE(i);
      const RECT area = placed(tiles[i]);
      EXPECT_EQ(area.right - area.left, first.right - first.left);
      EXPECT_EQ(area.bottom - area.top, first.bottom - first.top);
      EXPECT_EQ(area.top, placed(tiles[i / columns * columns]).top) << "a row out of line";
      EXPECT_EQ(area.left, placed(tiles[i % columns]).left) << "a column out of line";
      EXPECT_LE(area.right, view.right);
      EXPECT_LE(area.bottom, view.bottom);
      EXPECT_GE(area.right - area.left, ::MulDiv(136, screen.dpi, 96));
      RECT inside;
      ::GetClientRect(tiles[i], &inside);
      const std::string tip = TipOf(tiles[i]);
      // The time left is a text, right-aligned (never a picture, which shows no text).
      EXPECT_EQ(::GetWindowLongW(face.Tile(i).at(3), GWL_STYLE) & SS_TYPEMASK, SS_RIGHT);
      for (const HWND text : face.Tile(i)) {
        if (!::IsWindowVisible(text) || Face::Text(text).empty()) continue;
        RECT line;
        ::GetWindowRect(text, &line);
        ::MapWindowPoints(nullptr, tiles[i], reinterpret_cast<POINT*>(&line), 2);
        EXPECT_LE(line.bottom, inside.bottom) << Face::Text(text);
        EXPECT_LE(line.right, inside.right) << Face::Text(text);
        EXPECT_TRUE(Whole(text) || tip.find(Face::Text(text)) != std::string::npos)
            << Face::Text(text) << " is cut short, and its tile's tooltip says " << tip;
      }
    }
    EXPECT_NE(TipOf(tiles[5]).find(std::string(300, 'n')), std::string::npos);
    EXPECT_FALSE(Whole(face.Tile(5).at(0))) << "the long name is cut short";
    // The units of each port whole, even in the narrowest tiles.
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      // The long name is no good one: its unit fails.
      EXPECT_EQ(Face::Text(face.Tile(i).at(Counts)),
                i == 5 ? "更新 0  失敗 1  中断 0" : "更新 1  失敗 0  中断 0")
          << i;
      EXPECT_TRUE(Whole(face.Tile(i).at(Counts))) << i;
    }
    // The day's units beside the tiles, read from the records as the units ended.
    const std::vector<HWND> lists = face.Controls(WC_LISTVIEWW);
    ASSERT_EQ(lists.size(), 2u) << "the ports and the day's units";
    const HWND units = lists[1];
    const auto newest = [&] {
      wchar_t outcome[32] = {};
      ListView_GetItemText(units, 0, 2, outcome, 32);
      return os::WideToUtf8(outcome);
    };
    EXPECT_TRUE(face.PumpUntil([&] {
      return ListView_GetItemCount(units) == 8 && newest() == "更新";
    })) << ListView_GetItemCount(units)
        << " rows, the newest " << newest();
    RECT shift, board;
    ::GetWindowRect(units, &shift);
    ::GetWindowRect(boards[0], &board);
    EXPECT_LE(shift.right, board.left) << "the day's units beside the tiles";
    EXPECT_GT(shift.bottom - shift.top, ::MulDiv(40, screen.dpi, 96));
    EXPECT_TRUE(::IsWindowVisible(units));
  }
}

// More ports than a small screen shows: the tiles scroll, the line over them names the ports
// that need the operator (whole in its tooltip), and a failed port's tile far down is reached
// by scrolling, its reason whole in its line or in its tile's tooltip.
TEST(Win32StationFace, TilesThatDoNotFitScrollUnderTheLineOfPortsThatNeedTheOperator) {
  Bench bench;
  std::vector<std::string> ports;
  for (int i = 0; i < 40; ++i) {
    ports.push_back((i == 2 || i == 38 ? "bad-" : "good-") + std::to_string(i));
  }
  Face face(bench.Host(), bench.Options(ports));
  ::SetWindowPos(face->Window(), nullptr, 0, 0, 1024, 560, SWP_NOZORDER);
  face->Behaviour().Start();
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  const std::vector<HWND> boards = face.Controls(L"KavStationBoard");
  ASSERT_EQ(boards.size(), 1u);
  const HWND board = boards[0];
  SCROLLBARINFO bar{};
  bar.cbSize = sizeof bar;
  ASSERT_TRUE(::GetScrollBarInfo(board, OBJID_VSCROLL, &bar));
  ASSERT_FALSE(bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) << "40 tiles fit 1024 x 600";
  const std::string line = "確認が必要なポート: bad-2, bad-38";
  HWND attention = nullptr;
  for (const HWND text : face.Controls(WC_STATICW)) {
    if (::GetParent(text) == face->Window() && Face::Text(text) == line) attention = text;
  }
  ASSERT_TRUE(attention) << "no line says " << line;
  EXPECT_TRUE(::IsWindowVisible(attention));
  RECT over, view;
  ::GetWindowRect(attention, &over);
  ::GetWindowRect(board, &view);
  EXPECT_LE(over.bottom, view.top) << "over the tiles";
  EXPECT_EQ(TipOver(face->Window(), attention), line);

  const std::vector<HWND> tiles = face.Controls(L"KavStationTile");
  ASSERT_EQ(tiles.size(), 40u);
  const auto inView = [&] {
    RECT tile, client;
    ::GetWindowRect(tiles[38], &tile);
    ::MapWindowPoints(nullptr, board, reinterpret_cast<POINT*>(&tile), 2);
    ::GetClientRect(board, &client);
    return tile.top >= 0 && tile.bottom <= client.bottom;
  };
  EXPECT_FALSE(inView()) << "the last row is in view without scrolling";
  ::SendMessageW(board, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  face.Pump();
  EXPECT_TRUE(inView()) << "scrolled to its end, the last row is not in view";
  const HWND outcome = face.Tile(38).at(Outcome);
  EXPECT_TRUE(::IsWindowVisible(outcome));
  const std::string reason = "失敗: KAVの検出に失敗しました";
  EXPECT_EQ(Face::Text(outcome), reason);
  EXPECT_TRUE(Whole(outcome) || TipOf(tiles[38]).find(reason) != std::string::npos)
      << "the reason is cut short, and its tile's tooltip says " << TipOf(tiles[38]);
  EXPECT_EQ(Background(outcome), RGB(0xc6, 0x28, 0x28));
}

// The day's units: an error too long for its column is whole in its row's tooltip.
TEST(Win32StationFace, TheDaysUnitsSayTheirErrorsWholeInTooltips) {
  Bench bench;
  Face face(bench.Host(), bench.Options({"bad-1"}));
  face->Behaviour().Start();
  const std::vector<HWND> lists = face.Controls(WC_LISTVIEWW);
  ASSERT_EQ(lists.size(), 2u) << "the ports and the day's units";
  const HWND units = lists[1];
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(units) & LVS_EX_INFOTIP);
  ASSERT_TRUE(face.PumpUntil(
      [&] { return !face->Behaviour().Running() && ListView_GetItemCount(units) == 1; }));
  wchar_t text[256] = L"folded";
  NMLVGETINFOTIPW tip{};
  tip.hdr.hwndFrom = units;
  tip.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(units));
  tip.hdr.code = LVN_GETINFOTIPW;
  tip.pszText = text;
  tip.cchTextMax = 256;
  tip.iItem = 0;
  ::SendMessageW(face->Window(), WM_NOTIFY, tip.hdr.idFrom, reinterpret_cast<LPARAM>(&tip));
  EXPECT_EQ(os::WideToUtf8(text), "KAVの検出に失敗しました");
}

// The day's units named by serial, over the day's list: how many, and their yields.
TEST(Win32StationFace, TheDaysTotalsShowTheUnitsAndTheirYields) {
  Bench bench;
  ASSERT_TRUE(bench.RecordScannedShift());
  Face face(bench.Host(), bench.Options({"good-a"}));
  const std::string shown = "個体 2台  初回合格率 50.0 %  最終合格率 100.0 %";
  ASSERT_TRUE(face.PumpUntil([&] { return face.Static(shown) != nullptr; }));
  const HWND totals = face.Static(shown);
  EXPECT_TRUE(::IsWindowVisible(totals));
  RECT line, units;
  ::GetWindowRect(totals, &line);
  ::GetWindowRect(face.Controls(WC_LISTBOXW).front(), &units);
  EXPECT_LE(line.bottom, units.top) << "over the adapters";
  EXPECT_GT(line.right - line.left, 0);
}

// The keys: the focus in sight on an enabled control from the first moment and after every
// Tab, each labelled control reached by its Alt key, Enter and Space pressing the button with
// the focus (a tile's 停止 too), and the keys kept in sight after it.
TEST(Win32StationFace, EveryControlTakesItsKeysAndTheFocusStaysInSight) {
  Bench bench;
  Face face(bench.Host(), bench.Options({"hold-a", "hold-b"}));
  const auto inSight = [&] {
    const HWND focus = ::GetFocus();
    return focus != nullptr && focus != face->Window() && ::IsChild(face->Window(), focus) &&
           ::IsWindowEnabled(focus) && ::IsWindowVisible(focus);
  };
  ASSERT_TRUE(face.PumpUntil([&] { return ::GetFocus() == face.Button("開始(&S)"); }))
      << Face::Text(::GetFocus());
  for (int i = 0; i < 12; ++i) {
    face.Key(VK_TAB);
    EXPECT_TRUE(inSight()) << "after " << i + 1 << " Tabs: " << Face::Text(::GetFocus());
  }
  const std::vector<HWND> edits = face.Controls(WC_EDITW);
  const std::vector<HWND> lists = face.Controls(WC_LISTVIEWW);
  ASSERT_EQ(edits.size(), 2u);
  const struct {
    wchar_t letter;
    HWND control;
  } alts[] = {{L'f', edits[0]},
              {L'p', lists.at(0)},
              {L'c', face.Button("治具モード: 次々に書く(&C)")},
              {L'w', face.Button("再書き込みを許可(&W)")},
              {L'a', face.Button("追加(&A)")}};
  for (const auto& alt : alts) {
    face.Alt(alt.letter);
    EXPECT_EQ(::GetFocus(), alt.control)
        << "Alt+" << static_cast<char>(alt.letter) << ": " << Face::Text(::GetFocus());
  }
  // Alt+C also ticked 治具モード: untick it again.
  if (face->Behaviour().Controls().continuous) {
    ::SetFocus(face.Button("治具モード: 次々に書く(&C)"));
    face.Key(VK_SPACE);
  }
  EXPECT_FALSE(face->Behaviour().Controls().continuous);
  // And Alt+W 再書き込みを許可.
  if (face->Behaviour().Controls().again) {
    ::SetFocus(face.Button("再書き込みを許可(&W)"));
    face.Key(VK_SPACE);
  }
  EXPECT_FALSE(face->Behaviour().Controls().again);
  face.Alt(L's');
  ASSERT_TRUE(
      face.PumpUntil([&] { return face.TileText(1, Status) == "ファームウェアを書き込み中です"; }));
  EXPECT_EQ(::GetFocus(), face.Button("停止(&T)")) << Face::Text(::GetFocus());
  const auto stopOf = [&](std::size_t tile) {
    return ::GetDlgItem(::GetParent(face.Tile(tile).at(0)), 1000 + static_cast<int>(tile));
  };
  ::SetFocus(stopOf(0));
  face.Key(VK_RETURN);
  EXPECT_FALSE(::IsWindowEnabled(stopOf(0))) << "Enter did not press the tile's 停止";
  EXPECT_EQ(::GetFocus(), face.Button("停止(&T)")) << "the keys went out of sight";
  ASSERT_TRUE(face.PumpUntil([&] { return face.TileText(0, Outcome) == "中断"; }));
  EXPECT_TRUE(face->Behaviour().Running()) << "the other port stopped too";
  ::SetFocus(stopOf(1));
  face.Key(VK_SPACE);
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  EXPECT_TRUE(inSight()) << Face::Text(::GetFocus());
  EXPECT_EQ(::GetFocus(), face.Button("開始(&S)"));
  // Tile, the day's list and the record agree on each port stopped.
  const HWND units = lists.at(1);
  const auto outcome = [&](int row) {
    wchar_t text[32] = {};
    ListView_GetItemText(units, row, 2, text, 32);
    return os::WideToUtf8(text);
  };
  EXPECT_TRUE(face.PumpUntil([&] {
    return ListView_GetItemCount(units) == 2 && outcome(0) == "中断" && outcome(1) == "中断";
  })) << ListView_GetItemCount(units)
      << " units listed";
  const Result<RecordsRead> read = ReadRecords(bench.Options({}).record, {});
  ASSERT_TRUE(read.Ok()) << read.Reason();
  ASSERT_EQ(read->rows.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(face.TileText(i, Outcome), "中断") << i;
    EXPECT_EQ(read->rows[i].outcome, "cancelled") << read->rows[i].device;
  }
}

TEST(Win32StationFace, ProgramHasItsOwnIconAndAJapaneseVersion) {
  const std::wstring program = os::Utf8ToWide(BesideThisProgram("kavstation"));
  EXPECT_EQ(::ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);
  DWORD unused = 0;
  std::vector<char> info(::GetFileVersionInfoSizeW(program.c_str(), &unused));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(
      ::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  for (const auto& [key, value] : std::vector<std::pair<std::wstring, std::string>>{
           {L"FileDescription", "KAVファームウェア更新 ステーション"},
           {L"FileVersion", KavVersion},
           {L"OriginalFilename", "kavstation.exe"}}) {
    SCOPED_TRACE(os::WideToUtf8(key));
    wchar_t* found = nullptr;
    UINT size = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), (L"\\StringFileInfo\\041103A4\\" + key).c_str(),
                                 reinterpret_cast<void**>(&found), &size));
    EXPECT_EQ(os::WideToUtf8(found), value);
  }

  Bench bench;
  Face face(bench.Host(), bench.Options({}));
  const auto icon = reinterpret_cast<HICON>(::GetClassLongPtrW(face->Window(), GCLP_HICON));
  EXPECT_NE(icon, nullptr);
  EXPECT_NE(icon, ::LoadIconW(nullptr, IDI_APPLICATION));
}

// Keys as the keyboard types them, through the system's input to the control with the focus:
// `chord` pressed in order and let go in reverse.
void Press(Face& face, std::initializer_list<WORD> chord) {
  std::vector<INPUT> inputs;
  for (const WORD key : chord) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    inputs.push_back(input);
  }
  for (auto key = std::rbegin(chord); key != std::rend(chord); ++key) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = *key;
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(*key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  face.PumpUntil([] { return ::GetQueueStatus(QS_INPUT) == 0; });
  face.Pump();
}

void Type(Face& face, const std::string& text) {
  std::vector<INPUT> inputs;
  for (const wchar_t unit : os::Utf8ToWide(text)) {
    for (const DWORD flags :
         {DWORD{KEYEVENTF_UNICODE}, DWORD{KEYEVENTF_UNICODE | KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = unit;
      input.ki.dwFlags = flags;
      inputs.push_back(input);
    }
  }
  ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  face.PumpUntil([] { return ::GetQueueStatus(QS_INPUT) == 0; });
  face.Pump();
}

// A station on the lines a script serves (StationLinesFromEnvironment). Everything is chosen and
// started with keys, as an operator without a mouse does.
TEST(Win32StationOnRealPorts, UpdatesEveryUnitChosenAndStartedFromTheKeyboard) {
  const std::optional<StationLines> lines = StationLinesFromEnvironment();
  if (!lines) GTEST_SKIP() << NoStationLines;
  const std::vector<std::string>& ports = lines->ports;
  TempDir dir;
  Face face(StationLines::Host(dir), lines->Options());
  ASSERT_TRUE(face.PumpUntil([&] { return ::GetForegroundWindow() == face->Window(); }));
  const std::vector<HWND> edits = face.Controls(WC_EDITW);
  ASSERT_EQ(edits.size(), 2u);
  const HWND imagePath = edits[0], portName = edits[1];

  // The keys start in the image's box, nothing being chosen; Tab goes through the controls in
  // order.
  ASSERT_TRUE(face.PumpUntil([&] { return ::GetFocus() == imagePath; }))
      << Face::Text(::GetFocus());
  Type(face, lines->image);
  // Leaving the box takes the image.
  Press(face, {VK_TAB});
  ASSERT_TRUE(face.PumpUntil([&] {
    for (const HWND text : face.Controls(WC_STATICW)) {
      if (Face::Text(text).rfind("KAV60", 0) == 0) return true;
    }
    return false;
  })) << "the image was not taken";
  // From 参照 over the ports' list to the name box beside it.
  Press(face, {VK_TAB});
  Press(face, {VK_TAB});
  ASSERT_TRUE(face.PumpUntil([&] { return ::GetFocus() == portName; }));
  for (const std::string& port : ports) {
    Type(face, port);
    Press(face, {VK_RETURN});
    EXPECT_FALSE(face->Behaviour().Running()) << "Enter in the name box started the station";
  }
  // Over 追加, the fixture mode and 再書き込みを許可 to 開始.
  for (int i = 0; i < 4; ++i) Press(face, {VK_TAB});
  ASSERT_TRUE(face.PumpUntil([&] { return ::GetFocus() == face.Button("開始(&S)"); }));
  Press(face, {VK_RETURN});
  ASSERT_TRUE(face.PumpUntil([&] { return face->Behaviour().Running(); }));
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (face->Behaviour().Running() && std::chrono::steady_clock::now() < end) {
    face.PumpUntil([&] { return !face->Behaviour().Running(); });
  }
  ASSERT_FALSE(face->Behaviour().Running()) << "the station did not end";
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(face.TileText(i, Outcome), "更新完了 KAV60 V2.00") << ports[i];
  }
  EXPECT_EQ(face->Behaviour().ExitCode(), ExitSuccess);
}

}  // namespace
