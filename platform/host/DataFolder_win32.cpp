/*
 * Asks the shell for the local application data folder; the path stays empty unless the call
 * returns S_OK.
 */
#include <shlobj.h>
#include <windows.h>

#include "platform/host/DataFolder.h"
#include "platform/os/WideText.h"

namespace host {

std::string UserDataFolder() {
  wchar_t* folder = nullptr;
  std::string path;
  if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) == S_OK) {
    path = os::WideToUtf8(folder);
  }
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace host
