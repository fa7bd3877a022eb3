#include <shlobj.h>
#include <windows.h>

#include "host/DataFolder.h"

namespace host {

std::string UserDataFolder() {
  wchar_t* folder = nullptr;
  std::string path;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, folder, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      path.resize(static_cast<std::size_t>(size));
      ::WideCharToMultiByte(CP_UTF8, 0, folder, -1, path.data(), size, nullptr, nullptr);
      path.pop_back();
    }
  }
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace host
