// What a Windows console shows of the command line's output: Japanese text whatever the
// console's code page, and a table redrawn in place, read back from the console itself.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "platform/host/Console.h"
#include "tests/support/ConsoleScreen.h"

namespace {

HANDLE NewScreen() {
  return ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     CONSOLE_TEXTMODE_BUFFER, nullptr);
}

// A screen buffer of its own as standard output and error, for the length of a test. Run
// with its output in a pipe, the program has a console of its own made first (under Wine a
// window, which needs a display).
class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    screen_ = NewScreen();
    if (screen_ == INVALID_HANDLE_VALUE) {
      ::FreeConsole();
      ASSERT_TRUE(::AllocConsole()) << "no console: " << ::GetLastError();
      screen_ = NewScreen();
    }
    ASSERT_NE(screen_, INVALID_HANDLE_VALUE) << ::GetLastError();
    outBefore_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
    errBefore_ = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, screen_);
    ::SetStdHandle(STD_ERROR_HANDLE, screen_);
    // A Japanese Windows's console, which shows no UTF-8 bytes.
    codePageBefore_ = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(932);
  }
  void TearDown() override {
    if (screen_ == INVALID_HANDLE_VALUE) return;
    ::SetConsoleOutputCP(codePageBefore_);
    ::SetStdHandle(STD_OUTPUT_HANDLE, outBefore_);
    ::SetStdHandle(STD_ERROR_HANDLE, errBefore_);
    ::CloseHandle(screen_);
  }

  std::vector<std::string> Lines() const { return ConsoleScreenLines(screen_); }

  HANDLE screen_ = INVALID_HANDLE_VALUE;
  HANDLE outBefore_ = nullptr;
  HANDLE errBefore_ = nullptr;
  UINT codePageBefore_ = 0;
};

TEST_F(ConsoleScreen, ShowsJapaneseWhateverTheCodePage) {
  ASSERT_TRUE(host::StdoutIsTerminal());
  ASSERT_TRUE(host::WriteStandard(host::StandardStream::Out, "KAVの検出に失敗しました\n"));
  ASSERT_TRUE(host::WriteStandard(host::StandardStream::Err, "한국어 ファイル.kav\n"));
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"KAVの検出に失敗しました", "한국어 ファイル.kav", ""}));
}

TEST_F(ConsoleScreen, RedrawsATableInPlace) {
  ASSERT_TRUE(
      host::WriteStandard(host::StandardStream::Out, "notice\nCOM5  書込み中 10%\nCOM6  待機中\n"));
  // Up over the two lines of the table, clearing each, and the new table in their place.
  ASSERT_TRUE(host::WriteStandard(
      host::StandardStream::Out, "\x1b[1A\x1b[2K\x1b[1A\x1b[2K\rCOM5  書込み中 50%\nCOM6  完了\n"));
  EXPECT_EQ(Lines(), (std::vector<std::string>{"notice", "COM5  書込み中 50%", "COM6  完了", ""}));
}

TEST_F(ConsoleScreen, StreamsCarryACharacterCutBetweenWrites) {
  const host::ConsoleSession session;
  const std::string kana = "ファ";
  std::cout << kana.substr(0, 2) << std::flush;
  std::cout << kana.substr(2) << "\n" << std::flush;
  std::cerr << "エラー" << std::endl;
  EXPECT_EQ(Lines(), (std::vector<std::string>{"ファ", "エラー", ""}));
}

}  // namespace
