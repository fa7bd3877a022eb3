// What the record writer and the stores tell an operator, as the programs make it in
// English, put into Japanese where it is shown: the catalog finds each notice and, inside
// it, the store's reason; outside text (paths, addresses, libpq's and SQLite's words) is kept.
#include <gtest/gtest.h>

#include <string>

#include "services/recording/Recording.h"
#include "services/store/UnitRecord.h"
#include "services/text/Catalog.h"
#include "tests/support/TempDir.h"

namespace {

// Server, Spool and Started are spliced into the English and into the expected Japanese alike, so
// a case passes only when the catalog carries address, path and time over unchanged, even where
// the Japanese puts them in another order.
constexpr char Server[] = "postgresql://kav@db/units";
constexpr char Spool[] = "/home/op/.local/share/kavflash/spool/postgresql-1f2e.spool";
// Also given to a UnitRecord as its startedAt in the second test, whose expected text repeats it
// character for character: the notice neither reformats the time nor moves it to the local zone.
constexpr char Started[] = "2027-01-03T10:00:00.000Z";

// Holds std::string and not const char*, because many texts are joined from pieces at run time and
// the case has to own the result.
struct Case {
  std::string english;
  std::string japanese;
};

// Compares whole texts, so a part left in English, a lost path or a changed mark fails the case.
// The checks are EXPECT, not ASSERT: one wrong notice does not hide the ones after it in the
// table.
void ExpectBothLanguages(const Case& c) {
  EXPECT_EQ(InLanguage(c.english, Language::Japanese), c.japanese) << c.english;
  // Asking for English has to give the text back as it came, since the programs make their notices
  // in English.
  EXPECT_EQ(InLanguage(c.english, Language::English), c.english);
}

// The cases cover how notices are put together, not just single sentences. A reason can sit inside
// a notice: "the spooled records cannot be read: the record file :memory: cannot be written: disk
// I/O error" needs both outer parts translated while SQLite's last words stay. Foreign words can
// also come first, as in "disk is full; the spool ...", where the catalog has to find its own text
// after them. "3 spooled records" and "1 spooled record" both become 件 with their number.
TEST(RecordNoticesTest, TheWritersNoticesAreShownInJapanese) {
  // The store's name is itself translated wherever it stands in a notice, so this phrase and
  // japaneseServer have to change together.
  const std::string server = std::string("the record server ") + Server;
  const std::string japaneseServer = std::string("記録サーバー ") + Server;
  // Has no Japanese counterpart to splice in: there the device and the time are woven into the
  // sentence ("COM5 で ... に始めたKAV"), so the expected text is written out around them.
  const std::string unit = std::string("the unit started on COM5 at ") + Started;
  const Case cases[] = {
      {server + " cannot be reached (nothing came within 5 s); records are kept in " + Spool +
           " until it can take them",
       japaneseServer + " につながりません (5 s 待っても応答がありません)。受け付けられるように" +
           "なるまで、記録は " + Spool + " に残します"},
      // libpq's words are its own.
      {server + " cannot be reached: connection refused",
       japaneseServer + " につながりません: connection refused"},
      {server + " does not answer: nothing came within 300 ms",
       japaneseServer + " が応答しません: 300 ms 待っても応答がありません"},
      {server + " does not answer; the records are kept in " + Spool +
           " for the next kavflash to deliver",
       japaneseServer + " が応答しません。記録は " + Spool + " に残し、次のkavflashが届けます"},
      {"3 spooled records delivered to " + server,
       "スプールの記録 3件を " + japaneseServer + " に届けました"},
      {"1 spooled record delivered to the record file C:\\記録\\units.sqlite",
       "スプールの記録 1件を 記録ファイル C:\\記録\\units.sqlite に届けました"},
      {"the spooled records of earlier runs take longer to deliver to " + server +
           " than this run took: the rest of them, and this run's in " + Spool +
           ", wait for the next kavflash",
       "以前のスプールの記録を " + japaneseServer + " に届けるのに、この実行より長くかかって" +
           "います: 残りの記録とこの実行の記録は " + Spool + " で次のkavflashを待ちます"},
      // A row the store refuses, set aside, and one that could not be.
      {server + " cannot store the record: value too long; the record of the unit started on " +
           "COM5 at " + Started + " is kept in /spool/x.refused and the records after it go on",
       japaneseServer + " で記録を保存することができません: value too long。COM5 で " + Started +
           " に始めたKAVの記録は /spool/x.refused に残し、その後の記録を続けます"},
      {server + " cannot store the record: value too long; the file of refused records " +
           "/spool/x.refused cannot be written, so " +
           "the record of the unit started on COM5 at " + Started + " is kept nowhere",
       japaneseServer + " で記録を保存することができません: value too long。受け付けられなかった" +
           "記録のファイル /spool/x.refused に書き込めません。そのため COM5 で " + Started +
           " に始めたKAVの記録はどこにも残っていません"},
      {"disk is full; the spool " + std::string(Spool) +
           " cannot be written; the records wait in memory until " + server + " can take them",
       "disk is full。スプール " + std::string(Spool) + " に書き込めません。" + japaneseServer +
           " が受け付けるまで、記録はメモリーの中で待ちます"},
      {"2 lines of /spool/a.spool cannot be read as records; kept in /spool/a.spool.bad",
       "/spool/a.spool の 2 行は記録として読めません。/spool/a.spool.bad に残しました"},
      {unit + " was interrupted: its program ended before the unit did; it may be left "
              "unprogrammed",
       std::string("COM5 で ") + Started +
           " に始めたKAVの更新は途中で終了しました: KAVより先にプログラムが終わりました。KAVは"
           "書き込まれていないかもしれません"},
      {"the spooled records cannot be read: the record file :memory: cannot be written: disk I/O "
       "error",
       "スプールの記録を読み込めません: 記録ファイル :memory: に書き込めません: disk I/O error"},
      // What keeps kavflash from recording at all.
      {"the record file /tmp/a.sqlite cannot be opened: unable to open database file",
       "記録ファイル /tmp/a.sqlite を開けません: unable to open database file"},
      {"the file /tmp/notes.sqlite holds no records of kavflash",
       "ファイル /tmp/notes.sqlite はkavflashの記録ではありません"},
      {"the record file /tmp/a.sqlite was written by a newer kavflash (schema 9; this one knows "
       "up to 4)",
       "記録ファイル /tmp/a.sqlite は新しいkavflashで書かれています (スキーマ 9。このkavflashは "
       "4 まで)"},
      {server + " refused the login (password authentication failed for user \"kav\"): check the " +
           "user and the password that its address gives",
       japaneseServer + " がログインを拒否しました (password authentication failed for user " +
           "\"kav\"): アドレスのユーザーとパスワードを確認してください"},
      {"ERROR:  permission denied for table units; the record server's user lacks that right: "
       "GRANT it, or name a user that has it",
       "ERROR:  permission denied for table units。記録サーバーのユーザーにその権限がありません: "
       "GRANT で与えるか、権限のあるユーザーを指定してください"},
      {"the record server address is not valid: each \"%\" begins two hexadecimal digits, other "
       "than %00",
       "記録サーバーのアドレスが正しくありません: \"%\" の後には %00 "
       "以外の16進数2桁を書いてください"},
      {"cannot write the trace file /tmp: is a directory",
       "トレースファイル /tmp に書き込めません: フォルダーです"},
  };
  for (const Case& c : cases) ExpectBothLanguages(c);
}

// The texts as the recording itself makes them.
TEST(RecordNoticesTest, TheRecordingsOwnTextsAreInTheCatalog) {
  TempDir dir;
  // Only a name: nothing creates the file, and that is what makes the read below fail with the
  // reason wanted here.
  const std::string missing = dir.File("none.sqlite");
  const Result<RecordsRead> read = ReadRecords(missing, {});
  // Has to stop the test, because the table below takes the reason of a failed read.
  ASSERT_FALSE(read);
  // Device and start time are the two values the expected notice shows; the other fields keep
  // their defaults.
  UnitRecord unit;
  unit.device = "/dev/ttyUSB0";
  unit.startedAt = Started;
  // The English comes from the calls themselves and not from literals, so rewording a notice in
  // the recording without its catalog entry fails here, which the table of the first test could
  // not notice.
  const Case cases[] = {
      {read.Reason(),
       "記録ファイル " + missing + " がありません。kavflash flash --record で作られます"},
      {NoDataFolder(),
       "このユーザーにはkavflashの記録のフォルダーがありません (HOME も XDG_DATA_HOME もホームも"
       "ありません): --record で記録の場所を指定してください"},
      {InterruptedNotice(unit),
       std::string("/dev/ttyUSB0 で ") + Started +
           " に始めたKAVの更新は途中で終了しました: KAVより先にプログラムが終わりました。KAVは"
           "書き込まれていないかもしれません"},
  };
  for (const Case& c : cases) ExpectBothLanguages(c);
}

}  // namespace
