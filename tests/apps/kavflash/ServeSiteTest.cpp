// What `kavflash serve` answers: each request's status, who may have the records, and that
// its figures, CSV and JSON are those of `kavflash records` for the same store and filter.

#include "apps/kavflash/ServeSite.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/kavflash/RecordsCommand.h"
#include "apps/kavflash/ServeCommand.h"
#include "services/recording/Recording.h"
#include "services/recording/RecordsReport.h"
#include "services/store/RecordStore.h"
#include "tests/support/IsOk.h"
#include "tests/support/TempDir.h"

namespace {

// Asks ServeSite for its pages, parts and exports by calling Answer directly, with no network
// between, against a store file in a temporary directory. SetUp writes four rows made by Row, and
// Get builds a site with a fixed clock and passes it one request. What the site sends is compared
// with what RecordsText makes of the same file's rows, read through StoredRecords. GoogleTest
// makes a new fixture for each test, so rows added in one are not seen in another. The tests
// without the fixture cover the list of ports, the comparison of tokens, the listen address and
// the token file.
UnitRecord Row(const std::string& id, const std::string& startedAt, const std::string& outcome,
               const std::string& serial) {
  UnitRecord row;
  row.id = id;
  row.startedAt = startedAt;
  row.endedAt = startedAt;
  row.host = "bench1";
  row.pid = 4242;
  // The serial's last character becomes the port's number: FT2 is on /dev/ttyUSB2. An empty serial
  // would make `substr` throw.
  row.port = "/dev/ttyUSB" + serial.substr(serial.size() - 1);
  row.device = row.port;
  row.usbSerial = serial;
  row.imageFile = "kav60-v2.kav";
  row.imageSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  row.outcome = outcome;
  row.blocks = 100;
  // Only a failed row gets missed acknowledgements and an error.
  row.missedAcks = outcome == "failed" ? 9 : 0;
  if (outcome == "failed") row.error = "no answer";
  return row;
}

// Dereferences without a check, so the text must be a time that ParseRecordTime accepts.
RecordInstant At(const char* text) { return *ParseRecordTime(text); }

class ServeSiteTest : public ::testing::Test {
 protected:
  // Leaves a filled store file behind and closes its own handle at the end, before a test's first
  // request opens the file.
  void SetUp() override {
    Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(file_, StoreUse::Write);
    ASSERT_TRUE(IsOk(store));
    std::vector<UnitRecord> rows = {
        Row("00000000000000000000000000000001", "2026-12-17T08:10:00.000Z", "success", "FT1"),
        Row("00000000000000000000000000000002", "2026-12-17T08:20:00.000Z", "failed", "FT2"),
        Row("00000000000000000000000000000003", "2026-12-17T09:05:00.000Z", "success", "FT1"),
        Row("00000000000000000000000000000004", "2026-12-16T09:05:00.000Z", "cancelled", "FT3"),
    };
    // A unit that failed its first attempt and passed its second, so the yields differ.
    for (const auto& [i, serial] : {std::pair{0, "SN1"}, {1, "SN2"}, {2, "SN2"}, {3, "SN3"}}) {
      // SN2 has rows 1 and 2: failed at 08:20 on FT2, then passed at 09:05 on FT1.
      rows[i].unitSerial = serial;
    }
    // Text that would run as script if a page wrote it out as it is; DeviceTextStaysText looks for
    // it.
    rows[2].versionAfter = "KAV60 Ver2 <script>alert(1)</script><img src=x onerror=alert(2)>";
    for (const UnitRecord& row : rows) ASSERT_TRUE((*store)->Put(row, "writer").Ok());
  }

  // Each call makes a new site, so nothing carries over from one request to the next. With an
  // empty `token` the site asks for none; with one set, the request still brings no token and is
  // refused. A multimap, since a request may repeat a field's name.
  WebAnswer Get(const std::string& path, std::multimap<std::string, std::string> fields = {},
                const std::string& token = "") const {
    // The fixed clock makes "today" and the seconds since an attempt the same on each run.
    const ServeSite site(file_, DefaultShifts(), token, [] { return At("2026-12-17T12:00Z"); });
    WebRequest request;
    request.path = path;
    request.fields = std::move(fields);
    return site.Answer(request);
  }

  // Must stay above `file_`: members are initialized in the order they are declared, and `file_`
  // takes its path from this one.
  TempDir dir_;
  std::string file_ = dir_.File("units.sqlite");
};

TEST_F(ServeSiteTest, EachRequestGetsItsStatus) {
  // One byte more than the longest value accepted.
  const std::string longValue(257, 'a');
  struct Case {
    std::string path;
    std::multimap<std::string, std::string> fields;
    int status;
  };
  // An unknown path is 404; a known path with a field it cannot use is 400. That includes an
  // unknown name such as `colour` and a name given twice: were they ignored, the reader would take
  // unfiltered rows for filtered ones. A shift already sets a range, so it cannot be joined with
  // `since`.
  const Case cases[] = {
      {"/", {}, 200},
      {"/kav.js", {}, 200},
      {"/kav.css", {}, 200},
      {"/part/now", {}, 200},
      {"/api/now", {}, 200},
      {"/part/range", {}, 200},
      {"/part/range", {{"shift", "night"}}, 200},
      {"/part/find", {{"image", "kav60"}}, 200},
      {"/export.csv", {}, 200},
      {"/api/units", {{"outcome", "failed"}}, 200},
      {"/api/summary", {{"since", "2026-12-17T00:00Z"}}, 200},
      {"/nothing", {}, 404},
      {"/api/other", {}, 404},
      {"/api/units", {{"outcome", "fine"}}, 400},
      {"/api/units", {{"since", "yesterday"}}, 400},
      {"/api/units", {{"since", "2026-12-17T09:00Z"}, {"until", "2026-12-17T08:00Z"}}, 400},
      {"/api/units", {{"colour", "red"}}, 400},
      {"/api/units", {{"port", "a"}, {"port", "b"}}, 400},
      {"/api/units", {{"image", longValue}}, 400},
      {"/part/range", {{"shift", "morning"}}, 400},
      {"/part/range", {{"shift", "day"}, {"since", "2026-12-17"}}, 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.path, c.fields).status, c.status) << c.path;
  }
  // A field of 256 bytes is still a filter.
  EXPECT_EQ(Get("/api/units", {{"image", std::string(256, 'a')}}).status, 200);
}

TEST_F(ServeSiteTest, EveryAnswerAllowsOnlyItsOwnResources) {
  // A page, a refusal, data and a script, since the header has to be on each kind of answer.
  for (const char* path : {"/", "/nothing", "/api/units", "/kav.js"}) {
    const WebAnswer answer = Get(path);
    bool policy = false;
    for (const auto& [name, value] : answer.headers) {
      // `rfind` from position 0 tests only the beginning, so more directives may follow. An answer
      // without the header leaves `policy` false and fails.
      if (name == "Content-Security-Policy") policy = value.rfind("default-src 'self'", 0) == 0;
    }
    EXPECT_TRUE(policy) << path;
  }
  // The page loads its script as a file, and runs none written into it.
  const std::string page = Get("/").body;
  EXPECT_NE(page.find("<script src=\"/kav.js\""), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

TEST_F(ServeSiteTest, TheExportAndTheApiAreWhatRecordsPrints) {
  RecordsOptions options;
  options.from = file_;
  options.outcome = "success";
  // Takes the command's own way from options to rows, so the expected text has the store's order
  // and not that of the list in SetUp.
  const Result<std::unique_ptr<StoredRecords>> stored =
      StoredRecords::Open(file_, *RecordFilterOf(options));
  ASSERT_TRUE(IsOk(stored));
  std::vector<UnitRecord> rows;
  ASSERT_TRUE((*stored)->Each([&](const UnitRecord& row) { rows.push_back(row); }).Ok());
  // Two of the four rows are successes; this also keeps the comparisons below from passing on
  // empty output.
  ASSERT_EQ(rows.size(), 2u);

  options.form = RecordsForm::Csv;
  // The export is compared with the text without a byte-order mark.
  EXPECT_EQ(Get("/export.csv", {{"outcome", "success"}}).body, RecordsText(options, rows, false));
  options.form = RecordsForm::Json;
  EXPECT_EQ(Get("/api/units", {{"outcome", "success"}}).body, RecordsText(options, rows, false));
  options.summary = true;
  EXPECT_EQ(Get("/api/summary", {{"outcome", "success"}}).body, RecordsText(options, rows, false));
  // And so with a filter that records has not: the bench's rows alone.
  EXPECT_EQ(Get("/api/summary", {{"outcome", "success"}, {"bench", "bench1"}}).body,
            RecordsText(options, rows, false));
  // A bench without rows is an empty array, not an error.
  EXPECT_EQ(Get("/api/summary", {{"bench", "bench9"}}).body, "[]\n");
  // Yields are of whole units: a filter of attempts, by the store or not, leaves them as
  // records --summary has them.
  options.outcome.reset();
  const Result<std::unique_ptr<StoredRecords>> all =
      StoredRecords::Open(file_, *RecordFilterOf(options));
  ASSERT_TRUE(IsOk(all));
  // The rows of the first read must go, because the callback only appends. `options` still asks
  // for the summary as JSON.
  rows.clear();
  ASSERT_TRUE((*all)->Each([&](const UnitRecord& row) { rows.push_back(row); }).Ok());
  const std::string summary = RecordsText(options, rows, false);
  // Makes sure there are yields to compare; two texts without any would be equal too.
  EXPECT_NE(summary.find("\"firstPassYield\""), std::string::npos) << summary;
  EXPECT_EQ(Get("/api/summary").body, summary);
  // All four rows are from bench1, so this filter drops none and the text must be the same.
  EXPECT_EQ(Get("/api/summary", {{"bench", "bench1"}}).body, summary);
}

TEST_F(ServeSiteTest, TheNowApiIsTheNowPartsPorts) {
  // At 12:00 on the 17th: each port's last unit of the last day; FT2's failed, FT1's passed.
  const WebAnswer answer = Get("/api/now");
  EXPECT_EQ(answer.type, "application/json");
  const nlohmann::json now = nlohmann::json::parse(answer.body);
  EXPECT_EQ(now["busy"].size(), 0u);
  // The list goes by port, not by unit: SN2 has since passed on FT1, but the last unit on FT2's
  // port is still a failed one. FT3's row is 26 h 55 min old and so outside the last day.
  ASSERT_EQ(now["needSomeone"].size(), 1u) << now;
  EXPECT_EQ(now["needSomeone"][0]["port"], "/dev/ttyUSB2");
  EXPECT_EQ(now["needSomeone"][0]["unit"]["unitSerial"], "SN2");
  // From 08:20 to 12:00 is 3 h 40 min, 13200 seconds.
  EXPECT_EQ(now["needSomeone"][0]["seconds"], 3 * 3600 + 40 * 60);
  const std::string part = Get("/part/now").body;
  EXPECT_NE(part.find("<td>/dev/ttyUSB2</td><td>SN2</td>"), std::string::npos) << part;
  EXPECT_EQ(Get("/api/now", {}, "secret").status, 401);
}

TEST(ServeSiteNowTest, EachPortAndItsUnitAsRecordsHasIt) {
  UnitRecord busy = Row("1", "2026-12-17T08:00:00.000Z", "in progress", "FT1");
  // A quote and angle brackets: JSON has to escape the first, and must give both back as they
  // were, not as HTML entities.
  busy.unitSerial = "SN\"<1>";
  UnitRecord failed = Row("2", "2026-12-17T08:00:30.000Z", "failed", "FT2");
  failed.error = "<script>x</script>";
  // Started after the clock: no time below zero.
  UnitRecord later = Row("3", "2026-12-17T08:05:00.000Z", "interrupted", "FT3");
  const std::vector<UnitRecord> rows = {busy, failed, later};
  const nlohmann::json now =
      nlohmann::json::parse(NowJson(NowOf(rows), At("2026-12-17T08:01:00.000Z")));
  struct Case {
    const char* list;
    std::size_t at;
    const UnitRecord& row;
    int seconds;
  };
  // The clock stands at 08:01:00. The busy port began 60 seconds before and the failed one 30; the
  // third starts at 08:05:00, which would be -240 and is shown as 0. An interrupted unit needs
  // someone, as a failed one does.
  const Case cases[] = {
      {"busy", 0, busy, 60}, {"needSomeone", 0, failed, 30}, {"needSomeone", 1, later, 0}};
  for (const Case& c : cases) {
    // Must hold before the index below is used: reading past the end of a constant JSON array is
    // undefined.
    ASSERT_GT(now[c.list].size(), c.at) << now;
    const nlohmann::json& port = now[c.list][c.at];
    EXPECT_EQ(port["host"], c.row.host);
    EXPECT_EQ(port["port"], c.row.port);
    EXPECT_EQ(port["seconds"], c.seconds) << port;
    // The unit is the very object that RecordsJson gives for the row, so a client can read both in
    // one way.
    EXPECT_EQ(port["unit"], nlohmann::json::parse(RecordsJson({c.row}))[0]);
  }
  EXPECT_EQ(now["busy"].size(), 1u);
  EXPECT_EQ(now["needSomeone"].size(), 2u);
  EXPECT_EQ(now["busy"][0]["unit"]["unitSerial"], "SN\"<1>");
}

TEST_F(ServeSiteTest, TheRangeIsTodayUnlessAnotherIsChosen) {
  // The fixture's clock is 12:00 UTC on the 17th; today holds three units, the 16th one.
  const std::string today = Get("/part/range").body;
  // Three attempts today, two of them successes. Attempts are counted here, not units: SN2
  // accounts for two of the three.
  EXPECT_NE(today.find("<tr><td></td><td class=\"n\">3</td><td class=\"n\">2</td>"),
            std::string::npos)
      << today;
  // A start with no end takes in the row of the 16th, so 3 becomes 4.
  const std::string all = Get("/part/range", {{"since", "2026-12-01T00:00Z"}}).body;
  EXPECT_NE(all.find("<tr><td></td><td class=\"n\">4</td>"), std::string::npos) << all;
  // The line trouble flag of records --summary: FT2 missed 9 of 100 blocks.
  EXPECT_NE(today.find("<tr class=\"trouble\"><td>serial=FT2</td>"), std::string::npos) << today;
}

TEST_F(ServeSiteTest, DeviceTextStaysText) {
  for (const char* path : {"/part/find", "/part/range", "/part/now"}) {
    const std::string body = Get(path, {}).body;
    // Without the closing bracket, so that a tag with attributes is found as well.
    EXPECT_EQ(body.find("<script"), std::string::npos) << path;
    EXPECT_EQ(body.find("<img"), std::string::npos) << path;
  }
  // The text must be there in escaped form; otherwise the checks above would also pass if the page
  // had left it out.
  EXPECT_NE(
      Get("/part/find")
          .body.find("&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;"),
      std::string::npos);
}

TEST_F(ServeSiteTest, AToken) {
  const std::string token = "s3cret-token";
  struct Case {
    std::string path;
    std::multimap<std::string, std::string> fields;
    std::string cookie;
    std::string bearer;
    int status;
  };
  // Either the cookie or the bearer token is enough. A token one character short or one too long
  // is refused like a wrong one. The right token in the address does not bring the page but a
  // redirect, 303.
  const Case cases[] = {
      {"/", {}, "", "", 401},
      {"/api/units", {}, "", "", 401},
      {"/api/units", {}, "", "s3cret-toke", 401},
      {"/api/units", {}, "", "s3cret-token!", 401},
      {"/api/units", {}, "", "s3cret-token", 200},
      {"/", {}, "s3cret-token", "", 200},
      {"/part/find", {}, "wrong", "", 401},
      {"/", {{"token", "wrong"}}, "", "", 401},
      {"/", {{"token", "s3cret-token"}}, "", "", 303},
      // What the login page needs.
      {"/kav.css", {}, "", "", 200},
  };
  for (const Case& c : cases) {
    const ServeSite site(file_, DefaultShifts(), token, [] { return At("2026-12-17T12:00Z"); });
    WebRequest request;
    request.path = c.path;
    request.fields = c.fields;
    request.cookieToken = c.cookie;
    request.bearerToken = c.bearer;
    const WebAnswer answer = site.Answer(request);
    EXPECT_EQ(answer.status, c.status) << c.path << " " << c.cookie << c.bearer;
    // A refused request is shown nothing of the records.
    if (answer.status == 401) {
      // Each stored row has bench1 as its host, so that name in a body would mean that records
      // were shown.
      EXPECT_EQ(answer.body.find("bench1"), std::string::npos);
    }
  }
  // A token that is right is kept in a cookie scripts cannot read, and leaves the address.
  const ServeSite site(file_, DefaultShifts(), token, [] { return At("2026-12-17T12:00Z"); });
  WebRequest login;
  login.path = "/";
  login.fields = {{"token", token}, {"image", "kav60"}};
  // The same fields as above in their raw form. Nothing parses an address in this test, so both
  // have to be filled in and must agree.
  login.query = "token=" + token + "&image=kav60";
  const WebAnswer answer = site.Answer(login);
  // A header that is missing reads as an empty string and fails the comparison.
  std::map<std::string, std::string> headers(answer.headers.begin(), answer.headers.end());
  // Only the token is taken out; the filter that came with it survives the redirect.
  EXPECT_EQ(headers["Location"], "/?image=kav60");
  EXPECT_EQ(headers["Set-Cookie"], "kav_token=s3cret-token; HttpOnly; SameSite=Strict; Path=/");
  // The login form's way in: the token comes as a posted field, and a wrong one gets 401 and no
  // redirect.
  WebRequest posted;
  posted.method = "POST";
  posted.path = "/login";
  posted.fields = {{"token", token}};
  EXPECT_EQ(site.Answer(posted).status, 303);
  posted.fields = {{"token", "nope"}};
  EXPECT_EQ(site.Answer(posted).status, 401);
}

TEST_F(ServeSiteTest, TheFindListShowsTheNewest200AndTheCsvAll) {
  Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(file_, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  std::vector<UnitRecord> rows;
  for (int i = 0; i < 200; ++i) {
    char id[33];
    // 32 hexadecimal digits and the closing zero fill the 33 characters. Counting from 1000 (3e8)
    // keeps the ids clear of the fixture's 1 to 4, so no row of SetUp is touched.
    std::snprintf(id, sizeof id, "%032x", 1000 + i);
    // All at 10:00, later than each of the fixture's rows, so the newest 200 are exactly these.
    rows.push_back(Row(id, "2026-12-17T10:00:00.000Z", "success", "FT9"));
  }
  ASSERT_TRUE((*store)->PutAll(rows, "writer").Ok());
  const std::string found = Get("/part/find").body;
  // The 200 new rows and the fixture's four: the count is of all that match, not of those listed.
  EXPECT_NE(found.find("<span id=\"found\">204</span>"), std::string::npos);
  std::size_t listed = 0;
  // Going on from `at + 1` steps past the row just counted; from `at` the search would find it
  // again without end.
  for (std::size_t at = found.find("<tr><td>"); at != std::string::npos;
       at = found.find("<tr><td>", at + 1)) {
    ++listed;
  }
  EXPECT_EQ(listed, 200u);
  // The oldest of them is left out of the list, not of the export.
  EXPECT_EQ(found.find("2026-12-16T09:05"), std::string::npos);
  EXPECT_NE(Get("/export.csv").body.find("2026-12-16T09:05"), std::string::npos);
}

TEST(ServeTokenTest, SameTokenTellsEveryDifference) {
  EXPECT_TRUE(SameToken("abc", "abc"));
  // Differences in length, in the first and last character and in case, so a comparison that stops
  // early or looks at a prefix only would be caught.
  for (const char* other : {"", "ab", "abd", "abcd", "Abc", "xbc"})
    EXPECT_FALSE(SameToken(other, "abc"));
  // No secret lets nobody in.
  EXPECT_FALSE(SameToken("", ""));
}

TEST(ServeListenTest, AddressesAndWhoNeedsAToken) {
  struct Case {
    std::string listen;
    bool ok;
    std::string host;
    int port;
    bool loopback;
  };
  const Case cases[] = {
      {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
      {"localhost:1", true, "localhost", 1, true},
      {"[::1]:65535", true, "::1", 65535, true},
      {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
      {"192.0.2.7:80", true, "192.0.2.7", 80, false},
      {"[::]:80", true, "::", 80, false},
      {"127.0.0.1:0", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1", false, "", 0, false},
      {":8080", false, "", 0, false},
      {"127.0.0.1:80x", false, "", 0, false},
  };
  for (const Case& c : cases) {
    const Result<ListenAddress> address = ParseListen(c.listen);
    ASSERT_EQ(address.Ok(), c.ok) << c.listen;
    // A refused address has no host or port to compare.
    if (!c.ok) continue;
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
    EXPECT_EQ(IsLoopback(address->host), c.loopback) << c.listen;
  }
}

TEST(ServeTokenFileTest, TheFileHoldsTheTokenLessItsLineEnd) {
  TempDir dir;
  const std::string file = dir.File("token");
  struct Case {
    std::string text;
    bool ok;
    std::string token;
  };
  // One line end, LF or CRLF, is taken off. What is left must not be empty, and a space, a
  // semicolon or a character outside ASCII is refused: the token is sent in a Set-Cookie header,
  // where a semicolon would end its value.
  for (const Case& c :
       {Case{"abc\n", true, "abc"}, Case{"abc\r\n", true, "abc"}, Case{"a b", false, ""},
        Case{"a;b", false, ""}, Case{"\xe3\x81\x82", false, ""},
        Case{"A-z_0.9~!", true, "A-z_0.9~!"}, Case{"\n", false, ""}, Case{"", false, ""}}) {
    // Binary mode, so that "\n" is not turned into "\r\n" on Windows. The same file is emptied and
    // written anew for each case, and closed before ReadToken opens it.
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(c.text.data(), 1, c.text.size(), out);
    std::fclose(out);
    const Result<std::string> token = ReadToken(file);
    ASSERT_EQ(token.Ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*token, c.token);
    }
  }
  // A missing file is a failure and not an empty token.
  EXPECT_FALSE(ReadToken(dir.File("none")).Ok());
}

}  // namespace
