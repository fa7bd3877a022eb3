#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Between the wizard's narrow strings, UTF-8 like every text of the programs (file and port
// names too, whatever the system's code page), and the W API.
std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

// The whole text of a window.
std::wstring WindowText(HWND window);
