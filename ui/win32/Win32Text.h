#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// Between the wizard's narrow strings and the W API: captions are UTF-8, file and port
// names are in the code page the narrow file functions take (CP_ACP).
std::wstring Widen(std::string_view text, UINT codePage = CP_UTF8);
std::string Narrow(std::wstring_view text, UINT codePage = CP_UTF8);

// The whole text of a window.
std::wstring WindowText(HWND window);
