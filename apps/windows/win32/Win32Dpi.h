#pragma once

#include <windows.h>

// A user32 function of newer Windows, or nullptr where it is missing.
template <typename Function>
Function User32(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

// The dots per inch the window is shown at; layouts' numbers are for 96.
UINT WindowDpi(HWND window);
