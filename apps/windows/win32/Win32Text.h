#pragma once

#include <windows.h>

#include <string>

// The whole text of a window.
std::wstring WindowText(HWND window);
