#pragma once

#include <windows.h>

#include <commctrl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/kavstation/ShiftView.h"
#include "apps/kavstation/StationLayout.h"
#include "apps/kavstation/StationWindow.h"

// kavstation's Win32 face: the wizard's font, the choice of image, ports and mode in a panel
// on the left with the day's units under it, a grid of tiles, one per port, beside it, placed
// by StationLayout. It shows what StationWindow tells it and forwards every action there.
class Win32StationWindow final : public StationScreen {
 public:
  // When `endsProgram`, closing the window ends the thread's message loop.
  Win32StationWindow(StationWindow::Host host, const StationOptions& options, bool endsProgram);
  ~Win32StationWindow() override;
  Win32StationWindow(const Win32StationWindow&) = delete;
  Win32StationWindow& operator=(const Win32StationWindow&) = delete;

  StationWindow& Behaviour() { return *window_; }
  HWND Window() const { return form_; }
  void Show();
  // The message loop's pre-translation: Enter and Esc for the window, then keyboard
  // navigation; true when it has handled `message`.
  bool PreTranslate(MSG& message);

  void ShowImage(const std::string& path, const std::string& about) override;
  void ShowPorts(const std::vector<PortChoice>& ports) override;
  void ShowControls(const StationControls& controls) override;
  void ShowTiles(const std::vector<TileView>& tiles) override;
  void ShowNotice(const std::string& text) override;
  void ShowAttention(const std::string& text) override;
  void ShowShift(const ShiftView& shift) override;
  void ShowRecordsLine(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void Focus(StationFocus focus) override;
  void Close() override;
  void Post(std::function<void()> call) override;
  void Later(std::chrono::milliseconds delay, std::function<void()> call) override;

 private:
  struct Tile;
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK TileProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK BoardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  void OnPortChanged(const NMLISTVIEW& change);
  // The day's units wear their outcome's colours in its column.
  LRESULT DrawShiftUnit(NMLVCUSTOMDRAW& draw) const;
  void FitShiftColumns() const;
  void TipShiftUnit(NMLVGETINFOTIPW& tip) const;
  void ChooseImage(const std::string& path);
  void AddPort();
  void Browse();
  void SetFonts();
  void Layout();
  void PlaceTiles();
  void ScrollTiles(int to);
  void LayoutTile(Tile& tile) const;
  static void ShowTileLines(const Tile& tile);
  void ShowLine(HWND line, UINT_PTR tip, const std::string& text);
  // Gives the keys to `control`, now or when the window is next active.
  void Give(HWND control);
  // Keys never stay with a control that cannot be used.
  void KeepFocusUsable();
  HWND Make(const wchar_t* windowClass, const std::string& text, DWORD style, int id, HWND parent,
            DWORD exStyle = 0);

  HWND form_ = nullptr;
  bool endsProgram_;
  UINT dpi_ = 96;
  HFONT font_ = nullptr;
  HWND imageLabel_ = nullptr;
  HWND imagePath_ = nullptr;
  HWND browse_ = nullptr;
  HWND imageAbout_ = nullptr;
  HWND portsLabel_ = nullptr;
  HWND ports_ = nullptr;
  HWND portName_ = nullptr;
  HWND addPort_ = nullptr;
  HWND continuous_ = nullptr;
  HWND again_ = nullptr;
  HWND start_ = nullptr;
  HWND stop_ = nullptr;
  HWND notice_ = nullptr;
  HWND shiftTitle_ = nullptr;
  HWND shiftTotals_ = nullptr;
  HWND shiftAdapters_ = nullptr;
  HWND shiftUnits_ = nullptr;
  HWND recordsLine_ = nullptr;
  HWND board_ = nullptr;
  HWND attention_ = nullptr;
  HWND tips_ = nullptr;
  StationLayout layout_;
  // How far the tiles' view has scrolled down.
  int scrolled_ = 0;
  ShiftView shift_;
  // Where keys go while the window is active.
  HWND focus_ = nullptr;
  // The port list is being filled: its changes are the window's, not the operator's.
  bool fillingPorts_ = false;
  std::string chosen_;
  // The dialog offers jobs alone (production mode).
  bool jobsOnly_ = false;
  std::vector<std::unique_ptr<Tile>> tiles_;
  // What Later is to run, by its timer.
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR lastTimer_ = 0;
  std::unique_ptr<StationWindow> window_;
};
