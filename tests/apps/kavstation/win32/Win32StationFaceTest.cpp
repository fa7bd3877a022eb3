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
  HWND Button(const std::string& caption) const {
    for (const HWND button : Controls(WC_BUTTONW)) {
      if (Text(button) == caption) return button;
    }
    return nullptr;
  }
  // The static controls of tile `index`, top to bottom: name, adapter, status, time left,
  // outcome, counts, trouble.
  std::vector<HWND> Tile(std::size_t index) const {
    std::vector<HWND> tiles;
    for (HWND child = ::GetWindow(face_.Window(), GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      wchar_t name[64] = {};
      ::GetClassNameW(child, name, 64);
      if (std::wstring(name) == L"KavStationTile") tiles.push_back(child);
    }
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

constexpr std::size_t Status = 2, Outcome = 4;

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

TEST(Win32StationFace, SixteenTilesFitASmallScreen) {
  Bench bench;
  std::vector<std::string> ports;
  for (int i = 0; i < 16; ++i) ports.push_back("good-" + std::to_string(i));
  Face face(bench.Host(), bench.Options(ports));
  // 1366 x 768 less a task bar.
  ::SetWindowPos(face->Window(), nullptr, 0, 0, 1366, 728, SWP_NOZORDER);
  face->Behaviour().Start();
  ASSERT_TRUE(face.PumpUntil([&] { return !face->Behaviour().Running(); }));
  RECT client;
  ::GetClientRect(face->Window(), &client);
  for (std::size_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    const HWND tile = ::GetParent(face.Tile(i).at(0));
    RECT area;
    ::GetWindowRect(tile, &area);
    ::MapWindowPoints(nullptr, face->Window(), reinterpret_cast<POINT*>(&area), 2);
    EXPECT_GE(area.right - area.left, 280);
    EXPECT_LE(area.right, client.right);
    EXPECT_LE(area.bottom, client.bottom - 20) << "over the notice line";
    RECT inside;
    ::GetClientRect(tile, &inside);
    for (const HWND text : face.Tile(i)) {
      RECT line;
      ::GetWindowRect(text, &line);
      ::MapWindowPoints(nullptr, tile, reinterpret_cast<POINT*>(&line), 2);
      EXPECT_LE(line.bottom, inside.bottom) << Face::Text(text);
      EXPECT_LE(line.right, inside.right) << Face::Text(text);
    }
  }
  // The day's units beside the choice, read from the records as the units ended, above the
  // tiles.
  const std::vector<HWND> lists = face.Controls(WC_LISTVIEWW);
  ASSERT_EQ(lists.size(), 2u) << "the ports and the day's units";
  const HWND units = lists[1];
  // The last read comes after the station has closed its records, when every unit is done.
  const auto newest = [&] {
    wchar_t outcome[32] = {};
    ListView_GetItemText(units, 0, 2, outcome, 32);
    return os::WideToUtf8(outcome);
  };
  EXPECT_TRUE(face.PumpUntil([&] {
    return ListView_GetItemCount(units) == 8 && newest() == "更新";
  })) << ListView_GetItemCount(units)
      << " rows, the newest " << newest();
  const std::vector<HWND> adapters = face.Controls(WC_LISTBOXW);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_GT(::SendMessageW(adapters[0], LB_GETCOUNT, 0, 0), 0);
  RECT shift, firstTile;
  ::GetWindowRect(units, &shift);
  ::GetWindowRect(::GetParent(face.Tile(0).at(0)), &firstTile);
  EXPECT_LE(shift.bottom, firstTile.top) << "the day's units over the tiles";
  EXPECT_TRUE(::IsWindowVisible(units));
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

  // The window has the keys; Tab goes through its controls in order.
  Press(face, {VK_TAB});
  ASSERT_TRUE(face.PumpUntil([&] { return ::GetFocus() == imagePath; }));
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
  // Over 追加 and the fixture mode to 開始.
  for (int i = 0; i < 3; ++i) Press(face, {VK_TAB});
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
