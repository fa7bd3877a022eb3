// What only the Win32 face can get wrong: the program's own icon on its window and its
// file, and its version described in Japanese.
#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "KavVersion.h"
#include "apps/kavupdate/win32/Win32Wizard.h"
#include "apps/windows/win32/Win32Text.h"
#include "platform/os/WideText.h"

namespace {

// kavupdate.exe, which is built beside this test program.
std::wstring Program() {
  std::wstring path(MAX_PATH, L'\0');
  // The call returns the number of characters written, and the resize cuts the zero-filled buffer
  // to that length.
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  // Adding 1 keeps the separator: "C:\out\tests.exe" gives "C:\out\kavupdate.exe". With no
  // separator, npos + 1 is 0 and the bare file name remains.
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"kavupdate.exe";
}

}  // namespace

TEST(Win32Face, WindowAndTaskbarShowTheProgramsIcon) {
  TWin32Wizard window({"kavupdate.exe"}, {}, false);
  for (const int which : {GCLP_HICON, GCLP_HICONSM}) {
    SCOPED_TRACE(which);
    const auto icon = reinterpret_cast<HICON>(::GetClassLongPtrW(window.Window(), which));
    EXPECT_NE(icon, nullptr);
    // The system's stock icon is shared and loads as the same handle each time, so comparing
    // handles is enough.
    EXPECT_NE(icon, ::LoadIconW(nullptr, IDI_APPLICATION));
  }
}

TEST(Win32Face, ProgramFileHasItsIconAndAJapaneseVersion) {
  const std::wstring program = Program();
  // What Explorer shows for the file.
  EXPECT_EQ(::ExtractIconExW(program.c_str(), -1, nullptr, nullptr, 0), 1u);

  DWORD unused = 0;
  // A failed size query returns 0, which leaves the vector empty and is caught before the data is
  // used.
  std::vector<char> info(::GetFileVersionInfoSizeW(program.c_str(), &unused));
  ASSERT_FALSE(info.empty()) << "no version resource in " << os::WideToUtf8(program);
  ASSERT_TRUE(
      ::GetFileVersionInfoW(program.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT size = 0;
  ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &size));
  // Four bytes mean exactly one language and code page pair; a second translation would make it
  // eight.
  ASSERT_EQ(size, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x0411);
  EXPECT_EQ(translation->codePage, 932);

  const std::string name = "KAVファームウェア更新プログラム";
  const struct {
    const wchar_t* key;
    std::string value;
  } strings[] = {
      {L"FileDescription", name},
      {L"ProductName", name},
      {L"FileVersion", KavVersion},
      {L"ProductVersion", KavVersion},
      {L"OriginalFilename", "kavupdate.exe"},
  };
  for (const auto& expected : strings) {
    SCOPED_TRACE(os::WideToUtf8(expected.key));
    // The block name is the same pair in hexadecimal: 0411 for the language and 03A4, which is
    // 932, for the code page.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\041103A4\\") + expected.key;
    // Points into `info`, so it is not freed and holds only while that buffer lives.
    wchar_t* value = nullptr;
    ASSERT_TRUE(
        ::VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &size));
    EXPECT_EQ(os::WideToUtf8(value), expected.value);
  }
}
