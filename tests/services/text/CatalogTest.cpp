#include "services/text/Catalog.h"
#include "services/text/ProgramLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each case leaves the process's language as it found it.
class CatalogTest : public ::testing::Test {
 protected:
  void TearDown() override { SetShownLanguage(Language::English); }
};

TEST_F(CatalogTest, MessagesFillTheirPlacesInEnglish) {
  struct Case {
    std::string pattern;
    std::string made;
  };
  const Case cases[] = {
      {"no such port", "no such port"},
      {"cannot open {1}: {2}", "cannot open a: b"},
      {"{2} before {1}", "b before a"},
      // A brace that is no place is the message's own.
      {"{x} and {1}", "{x} and a"},
      {"{3} is not given", " is not given"},
  };
  for (const Case& c : cases) EXPECT_EQ(Message(c.pattern, {"a", "b"}), c.made) << c.pattern;
}

TEST_F(CatalogTest, TextIsPutIntoJapaneseWithWhatFillsItsPlaces) {
  struct Case {
    std::string english;
    std::string japanese;
  };
  const Case cases[] = {
      {"no such port", "ポートがありません"},
      // What fills a place is put into Japanese in turn; outside text is kept.
      {"cannot open COM5: no such port", "COM5 を開けません: ポートがありません"},
      {"kavflash: ports com5 and \\\\.\\COM5 are both COM5",
       "kavflash: ポート com5 と \\\\.\\COM5 はどちらも COM5 です"},
      {"the run ended without an outcome (exit code 3)",
       "結果を伝えずに更新が終わりました (終了コード 3)"},
      {"/tmp/a: not a regular file", "/tmp/a: 通常のファイルではありません"},
      // Places may move: the count comes after the name in Japanese.
      {"2 serial ports match serial=FT1 (/dev/ttyUSB0, /dev/ttyUSB1); name one of them by its "
       "device",
       "serial=FT1 に当てはまるシリアルポートが2個あります (/dev/ttyUSB0, /dev/ttyUSB1)。デバイス名"
       "で一つを指定してください"},
      // CLI11's and libpq's words.
      {"A subcommand is required", "サブコマンドを指定してください (info、flash、records、ports)"},
      {"timeout expired", "時間切れになりました"},
      // What the catalog does not know, the system's own texts among it, is kept.
      {"KAVの検出に失敗しました", "KAVの検出に失敗しました"},
      {"something else entirely", "something else entirely"},
      {"no such port at all", "no such port at all"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InLanguage(c.english, Language::Japanese), c.japanese) << c.english;
    EXPECT_EQ(InLanguage(c.english, Language::English), c.english);
  }
}

TEST_F(CatalogTest, TheShownLanguageChoosesTheWords) {
  EXPECT_EQ(Localized("cannot open {1}: {2}", {"COM5", "no such port"}),
            "cannot open COM5: no such port");
  EXPECT_EQ(Translated("no such port"), "no such port");
  SetShownLanguage(Language::Japanese);
  EXPECT_EQ(ShownLanguage(), Language::Japanese);
  EXPECT_EQ(Localized("cannot open {1}: {2}", {"COM5", "no such port"}),
            "COM5 を開けません: ポートがありません");
  EXPECT_EQ(Translated("no such port"), "ポートがありません");
  // A message the catalog lacks is still said, in English.
  EXPECT_EQ(Localized("not in the catalog: {1}", {"x"}), "not in the catalog: x");
}

// kavstation's and kavupdate's own lines are in the language asked for, not the shown one
// (their windows'), and what they quote is made safe.
TEST_F(CatalogTest, AnotherProgramsLineIsInTheLanguageAskedFor) {
  struct Case {
    std::string text;
    Language language;
    std::string line;
  };
  const Case cases[] = {
      {"--port needs a value", Language::English, "kavstation: --port needs a value"},
      {"--port needs a value", Language::Japanese, "kavstation: --port には値が必要です"},
      {"unknown option --imag\x1b", Language::Japanese,
       "kavstation: --imag\\x1B というオプションはありません"},
      {"unknown option \x1b[2J", Language::English, "kavstation: unknown option \\x1B[2J"},
  };
  SetShownLanguage(Language::Japanese);
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramLineIn("kavstation", c.text, c.language), c.line) << c.text;
  }
}

TEST_F(CatalogTest, OutsideTextThatReadsLikeAMessageIsNotTakenApartForEver) {
  std::string text = "x";
  for (int i = 0; i < 50; ++i) text = Message("port {1}: {2}", {"COM1", text});
  const std::string japanese = InLanguage(text, Language::Japanese);
  EXPECT_TRUE(japanese.starts_with("ポート COM1: ポート COM1: ")) << japanese;
  EXPECT_TRUE(japanese.ends_with("port COM1: x")) << japanese;
}

}  // namespace
