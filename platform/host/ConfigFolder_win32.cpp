#include <shlobj.h>
#include <windows.h>

#include "platform/host/ConfigFolder.h"
#include "platform/os/WideText.h"

namespace host {

std::string BenchConfigFolder() {
  wchar_t* folder = nullptr;
  std::string path;
  if (::SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &folder) == S_OK) {
    path = os::WideToUtf8(folder) + "\\kavflash";
  }
  ::CoTaskMemFree(folder);
  return path;
}

}  // namespace host
