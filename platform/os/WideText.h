#pragma once

#include <string>
#include <string_view>

// Text is UTF-8 throughout the programs; Windows takes and gives it as UTF-16 at its wide
// functions, which alone reach every name whatever the system's code page. Windows only.
namespace os {

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

}  // namespace os
