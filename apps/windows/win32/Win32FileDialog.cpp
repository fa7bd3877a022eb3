#include "apps/windows/win32/Win32FileDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

#include "platform/os/WideText.h"

std::optional<std::string> AskForFileToOpen(HWND owner, const std::string& filter,
                                            const std::string& defaultExt,
                                            const std::string& current) {
  // The NUL-separated list ending in two NULs.
  std::wstring filters = os::Utf8ToWide(filter);
  std::replace(filters.begin(), filters.end(), L'|', L'\0');
  filters.push_back(L'\0');
  const std::wstring extension = os::Utf8ToWide(defaultExt);
  std::vector<wchar_t> name(32768, L'\0');
  const std::wstring start = os::Utf8ToWide(current);
  std::copy_n(start.begin(), std::min(start.size(), name.size() - 1), name.begin());

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name.data();
  dialog.nMaxFile = static_cast<DWORD>(name.size());
  dialog.lpstrDefExt = extension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
  return os::WideToUtf8(name.data());
}
