#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/kavupdate/Main.h"
#include "apps/windows/win32/Win32Dpi.h"

// The control id the window gives the layout control `name`; 0 when there is none.
int ControlId(std::string_view name);

// The wizard's Win32 face: a window built from the layout description with one child
// window per control, and the wizard's behaviour over them.
class TWin32Wizard final : public TFormWindow {
 public:
  // `arguments` is the command line as the operator gave it, program name first;
  // `machinePorts` are the serial ports the machine has. When `endsProgram`, closing the
  // window ends the thread's message loop.
  TWin32Wizard(const std::vector<std::string>& arguments,
               const std::vector<host::SerialPortInfo>& machinePorts, bool endsProgram);
  ~TWin32Wizard() override;
  TWin32Wizard(const TWin32Wizard&) = delete;
  TWin32Wizard& operator=(const TWin32Wizard&) = delete;

  TForm_Main& Form() { return *form_; }
  HWND Window() const { return window_; }
  void Show();
  // The message loop's pre-translation (keyboard navigation and accelerators); true when
  // it has handled `message`.
  bool PreTranslate(MSG& message);

  void SetCaption(const std::string& caption) override;
  void Close() override;
  void ShowErrorBox(const std::string& title, const std::string& text) override;
  void Beep() override;
  void BringToFront() override;
  void SetFocus() override;

 private:
  class Factory;
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(int id, int code);
  // Keeps the control with the focus, to give it back when the window is active again.
  void SaveFocus();
  // Font and places for `dpi` dots per inch.
  void Scale(UINT dpi);

  HWND window_ = nullptr;
  bool endsProgram_;
  // Where keys go while the window is active: a control or the window itself.
  HWND focus_ = nullptr;
  // The key being handled is held down.
  bool keyRepeated_ = false;
  HFONT font_ = nullptr;
  std::unique_ptr<Factory> factory_;
  std::unique_ptr<TForm_Main> form_;
};
