/*
 * Tests the PostgreSQL record store against a real server, which cases stop, start and disturb,
 * and against fake ones that stay silent, stop passing bytes on or refuse the login. Most cases
 * open a store by its address, bring the trouble about, and then check the words of the refusal,
 * whether `ServerAway` recognises it, whether the row is blamed, and that the password does not
 * show. `ServerTest` gives each case a database of its own on the shared server; the timed cases
 * also measure how long a call blocks.
 */
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <filesystem>

#include "services/recording/RecordWriter.h"
#include "services/store/PostgresStore.h"
#include "services/store/RecordStore.h"
#include "services/store/Schema.h"
#include "services/store/ServerAddress.h"
#include "services/store/SpoolFolder.h"
#include "tests/services/store/FakeServers.h"
#include "tests/services/store/PgServer.h"
#include "tests/support/IsOk.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Part of each `ServerTest` address, so that a search for it in a refusal tells whether the
// password shows.
constexpr const char* Password = "Sup3r-s3cret";

// A finished unit with just enough filled in to be stored; cases tell rows apart by `id`.
UnitRecord Row(const std::string& id) {
  UnitRecord row;
  row.id = id;
  row.startedAt = "2026-12-17T10:00:00.000Z";
  row.host = "bench1";
  row.pid = 4242;
  row.outcome = "success";
  return row;
}

// A database of its own on the shared server, which a case may stop and start.
class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().NewDatabase(Password, url_, problem)) << problem;
    const Result<records::ServerAddress> address = records::ServerAddress::Parse(url_);
    ASSERT_TRUE(IsOk(address));
    // The address as the store's messages give it, for the cases to compare with.
    shown_ = address->Shown();
  }
  void TearDown() override {
    // The next case finds the server running, whatever this one did.
    std::string problem;
    EXPECT_TRUE(PgServer::Instance().Start(problem)) << problem;
  }
  // A failed ASSERT in here ends this helper only: the case goes on after the call.
  void StopServer() {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().Stop(problem)) << problem;
  }
  void StartServer() {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().Start(problem)) << problem;
  }
  // The words two kinds of refusal begin with: cases add ": " for an opening that failed and " ("
  // for a call on a store already open.
  std::string Unreachable() const { return "the record server " + shown_ + " cannot be reached"; }

  std::string url_;
  std::string shown_;
};

// One store object lives through the stop and the start. Its session ends with the server, so the
// write of b fails, and the next write has to connect again by itself. Two rows at the end show
// that a outlived the restart and that b was stored.
TEST_F(ServerTest, AWriteWhileTheServerIsDownFailsAndTheNextOneAfterReconnects) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
  StopServer();
  const PutResult lost = (*store)->Put(Row("b"), "w");
  EXPECT_FALSE(lost);
  EXPECT_FALSE(lost.WhyNot().rowRefused) << "the row is not at fault";
  // Searching backwards from position 0 can match at the start only, so this asks whether the
  // reason begins with these words.
  EXPECT_EQ(lost.Reason().rfind(Unreachable() + " (", 0), 0u) << lost.Reason();
  EXPECT_EQ(lost.Reason().find(Password), std::string::npos) << lost.Reason();
  StartServer();
  ASSERT_TRUE(IsOk((*store)->Put(Row("b"), "w")));
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  ASSERT_TRUE(IsOk(rows));
  EXPECT_EQ(rows->size(), 2u);
}

// `Write` and `Read` refuse to open without a server. `WriteUnreachable` opens all the same and
// leaves the failure to the first write, and that store writes once the server is back.
TEST_F(ServerTest, OpeningWithTheServerDownNeedsLeaveToGoOn) {
  StopServer();
  for (const StoreUse use : {StoreUse::Write, StoreUse::Read}) {
    const Result<std::unique_ptr<RecordStore>> refused = OpenRecordStore(url_, use);
    EXPECT_FALSE(refused);
    const std::string& problem = refused.Reason();
    EXPECT_EQ(problem.rfind(Unreachable() + ": ", 0), 0u) << problem;
    // libpq's own words follow.
    EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
    EXPECT_EQ(problem.find(Password), std::string::npos) << problem;
  }
  const Result<std::unique_ptr<RecordStore>> store =
      OpenRecordStore(url_, StoreUse::WriteUnreachable);
  ASSERT_TRUE(IsOk(store));
  EXPECT_FALSE((*store)->Put(Row("a"), "w"));
  StartServer();
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
}

// Opening to read must not set up the schema: both reads give empty lists, and a query past the
// store then finds no table in the database.
TEST_F(ServerTest, ReadingADatabaseWithoutRecordsMakesNothing) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Read);
  ASSERT_TRUE(IsOk(store));
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  const Result<std::vector<OpenUnit>> open = (*store)->OpenUnits();
  ASSERT_TRUE(IsOk(rows));
  ASSERT_TRUE(IsOk(open));
  EXPECT_TRUE(rows->empty());
  EXPECT_TRUE(open->empty());
  // Not 0 to begin with, so that a count which was never filled in cannot pass for an empty
  // database.
  std::int64_t tables = -1;
  std::string problem;
  ASSERT_TRUE(RawNumber(url_,
                        "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                        "'public'",
                        tables, problem))
      << problem;
  EXPECT_EQ(tables, 0);
}

// The same address and user write through one store and are refused through the other, so the
// difference lies in the use each was opened for.
TEST_F(ServerTest, AReaderTheServerKeepsFromWriting) {
  UnitRecord row;
  row.id = "0123456789abcdef0123456789abcdef";
  row.startedAt = "2026-12-17T08:00:00.000Z";
  row.host = "bench1";
  row.outcome = "success";
  {
    const Result<std::unique_ptr<RecordStore>> writer = OpenRecordStore(url_, StoreUse::Write);
    ASSERT_TRUE(IsOk(writer));
    ASSERT_TRUE((*writer)->Put(row, "writer").Ok());
  }
  const Result<std::unique_ptr<RecordStore>> reader = OpenRecordStore(url_, StoreUse::Read);
  ASSERT_TRUE(IsOk(reader));
  const Result<std::vector<UnitRecord>> rows = (*reader)->List({});
  ASSERT_TRUE(IsOk(rows));
  EXPECT_EQ(rows->size(), 1u);
  // The id is stored already, so this write would change a row if it were let through.
  row.outcome = "failed";
  const PutResult put = (*reader)->Put(row, "reader");
  ASSERT_FALSE(put.Ok());
  EXPECT_NE(put.Reason().find("read-only"), std::string::npos) << put.Reason();
}

TEST_F(ServerTest, APasswordIsLeftOutWhereverItIsGiven) {
  StopServer();
  // The server takes any password: these reach it, as far as it is there.
  const std::string hostile = "k?/&%";
  // The password as a parameter, as one whose name is partly encoded (%77 is w), as an encoded
  // value, and in the user part. k%3F%2F%26%25 decodes to k?/&%, characters that have a meaning of
  // their own in a URL.
  const std::vector<std::string> urls = {
      shown_ + "&password=" + Password,
      shown_ + "&pass%77ord=" + Password,
      shown_ + "&password=k%3F%2F%26%25",
      "postgresql://kav:k%3F%2F%26%25@" + url_.substr(url_.find('@') + 1),
  };
  for (const std::string& url : urls) {
    const Result<std::unique_ptr<RecordStore>> refused = OpenRecordStore(url, StoreUse::Write);
    EXPECT_FALSE(refused) << url;
    const std::string& problem = refused.Reason();
    EXPECT_EQ(problem.rfind(Unreachable() + ": ", 0), 0u) << problem;
    EXPECT_EQ(problem.find(Password), std::string::npos) << problem;
    // Looks for the decoded password, and the next line for the encoded one, since a message could
    // repeat either.
    EXPECT_EQ(problem.find(hostile), std::string::npos) << problem;
    EXPECT_EQ(problem.find("%3F%2F"), std::string::npos) << problem;
  }
}

// Records spooled under one spelling of an address must be delivered by a store opened under
// another. That rests on `Identity`, which has to leave out whatever does not change the database
// reached: the scheme's spelling, the password, the timeout.
TEST_F(ServerTest, ASpoolGoesToTheSameServerNamedAnotherWay) {
  // Another scheme and its case, another password, an option, the database named again.
  const std::string another = "PostgreSQL://kav:changed@" + url_.substr(url_.find('@') + 1) +
                              "?connect_timeout=7&dbname=" + url_.substr(url_.rfind('/') + 1);
  Result<std::unique_ptr<RecordStore>> named = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(named));
  Result<std::unique_ptr<RecordStore>> other = OpenRecordStore(another, StoreUse::Write);
  ASSERT_TRUE(IsOk(other));
  EXPECT_EQ((*named)->Identity(), (*other)->Identity());
  // Taken now because `other` is moved into the writer below.
  const std::string shown = (*other)->Shown();
  TempDir spools;
  {
    // What a kavflash that ended while the server was away left.
    records::SpoolFolder ended(spools.Path(), records::RandomId());
    // Spooled under the identity of `named`, while the writer delivers through `other`: only equal
    // identities bring the two together. The block destroys this folder object before the writer
    // is made.
    ASSERT_TRUE(IsOk(ended.Append((*named)->Identity(), {Row("a")})));
  }
  std::vector<std::string> notices;
  RecordWriter writer(std::move(other).Value(),
                      std::make_unique<records::SpoolFolder>(spools.Path(), records::RandomId()));
  writer.Start([&](const std::string& text) { notices.push_back(text); }, {});
  ASSERT_TRUE(writer.Close());
  EXPECT_EQ(notices, std::vector<std::string>{"1 spooled record delivered to " + shown});
  const Result<std::vector<UnitRecord>> rows = (*named)->List({});
  ASSERT_TRUE(IsOk(rows));
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].id, "a");
}

// libpq's keyword form of the case's own database.
std::string KeywordForm(const std::string& url, const std::string& password) {
  const Result<records::ServerAddress> address = records::ServerAddress::Parse(url);
  std::string keywords;
  for (const auto& [keyword, value] : address->ConnectionParameters()) {
    // Keeps what names the server, the database and the user; any other parameter of the address
    // is dropped, and the password is added from the argument.
    if (keyword == "host" || keyword == "port" || keyword == "dbname" || keyword == "user") {
      keywords += keyword + "='" + value + "' ";
    }
  }
  return keywords + "password=" + password;
}

// Text without a URL scheme could be taken for the name of a database file. The case therefore
// works in an empty folder, which must still be empty after one opening that succeeds and one that
// fails.
TEST_F(ServerTest, TheKeywordFormReachesTheServerAndNamesNoFile) {
  TempDir here;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here.Path());
  const std::string keywords = KeywordForm(url_, Password);
  Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(keywords, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
  EXPECT_EQ((*store)->Shown().find(Password), std::string::npos) << (*store)->Shown();
  // No server has its socket there, so this opening fails, and its refusal must hide a password
  // given by keyword too.
  const Result<std::unique_ptr<RecordStore>> away = OpenRecordStore(
      "host=/nonexistent/kav dbname=bench password=" + std::string(Password), StoreUse::Write);
  EXPECT_FALSE(away);
  EXPECT_EQ(away.Reason().find(Password), std::string::npos) << away.Reason();
  EXPECT_TRUE(std::filesystem::is_empty(here.Path()));
  // The current folder belongs to the whole process, so later cases would start in the wrong place
  // without this.
  std::filesystem::current_path(before);
}

TEST_F(ServerTest, WhatTheServerSaysIsShownWithoutThePassword) {
  // The server quotes the database's name, which here is the password as well.
  const std::string named = url_.substr(0, url_.rfind('/') + 1) + Password;
  const Result<std::unique_ptr<RecordStore>> refused = OpenRecordStore(named, StoreUse::Write);
  ASSERT_FALSE(refused);
  // Only the database's name in the address shows it.
  const std::string said = refused.Reason().substr(refused.Reason().find(": "));
  EXPECT_EQ(said.find(Password), std::string::npos) << refused.Reason();
  // The server's sentence is kept, with asterisks in the place of the name.
  EXPECT_NE(refused.Reason().find("database \"***\" does not exist"), std::string::npos)
      << refused.Reason();
}

// A failure that comes from the row itself must say so in `rowRefused`, unlike one where the
// server is away. The write of "next" shows that the store is still usable after the refusal.
TEST_F(ServerTest, APortNameBeyondTheIndexIsTheRowsFault) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  UnitRecord row = Row("long");
  // Texts that do not compress, too long for an entry of the ports' index.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 12000; ++i) {
    // Unsigned arithmetic wraps at 32 bits, and the fixed seed gives the same text in each run.
    // The upper bits modulo 90 give the printable characters from '!' (33) to 'z' (122).
    seed = seed * 1103515245u + 12345u;
    row.port += static_cast<char>('!' + (seed >> 16) % 90);
  }
  const PutResult put = (*store)->Put(row, "w");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.WhyNot().rowRefused) << put.Reason();
  EXPECT_TRUE(IsOk((*store)->Put(Row("next"), "w")));
}

// A database in another encoding is refused for writing, whichever way it is opened, with a reason
// that names the encoding; opening it to read succeeds.
TEST_F(ServerTest, ADatabaseThatCannotHoldEveryTextIsRefusedToWriteAndReadAsItIs) {
  for (const std::string encoding : {"LATIN1", "EUC_JP", "SQL_ASCII"}) {
    std::string database = "records_" + encoding;
    // PostgreSQL turns an unquoted name into lower case when it creates the database but takes the
    // name in a URL as it stands, so both have to be lower case: records_latin1.
    for (char& c : database) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string problem;
    // The C locale goes with any encoding, and template0 is the template that may be copied into
    // an encoding other than its own.
    ASSERT_TRUE(RawExec(url_.substr(0, url_.rfind('/') + 1) + "postgres",
                        "CREATE DATABASE " + database + " ENCODING '" + encoding +
                            "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0",
                        problem))
        << problem;
    const std::string url = url_.substr(0, url_.rfind('/') + 1) + database;
    for (const StoreUse use : {StoreUse::Write, StoreUse::WriteUnreachable}) {
      const Result<std::unique_ptr<RecordStore>> opened = OpenRecordStore(url, use);
      // The refusal may come at the opening or at the first write. Both end up in one `PutResult`,
      // so the checks below serve either use.
      const PutResult put =
          opened ? (*opened)->Put(Row("a"), "w") : PutResult(PutRefusal{opened.Reason()});
      ASSERT_FALSE(put) << encoding;
      EXPECT_NE(put.Reason().find("is in the encoding " + encoding +
                                  ", which cannot hold every text of a record: kavflash writes "
                                  "to a database in UTF8"),
                std::string::npos)
          << put.Reason();
      // The server did answer, so the reason must not claim that it is away.
      EXPECT_EQ(put.Reason().find("cannot be reached"), std::string::npos) << put.Reason();
    }
    EXPECT_TRUE(IsOk(OpenRecordStore(url, StoreUse::Read))) << encoding;
  }
}

// How long `call` took.
template <typename Call>
std::chrono::milliseconds Took(Call call) {
  // A steady clock, so that a change of the system's time during the call does not distort the
  // measure.
  const auto start = Clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// The fake server accepts the connection and then says nothing, so connecting succeeds and what
// has to be bounded is the wait for an answer. The bound is checked at the opening for both uses
// and again at the writes of a store that was let open without a server.
TEST(SilentServerTest, AServerThatNeverAnswersIsGivenUpAtTheBoundWhereverItIsWaitedFor) {
  const FakeServer silent(FakeServer::Replying(""));
  const std::string url = silent.Url("bench");
  for (const StoreUse use : {StoreUse::Write, StoreUse::Read}) {
    Result<std::unique_ptr<RecordStore>> opened = Refused("not opened");
    const auto took = Took([&] { opened = OpenRecordStore(url, use, 300ms); });
    ASSERT_FALSE(opened);
    // At least 300 ms shows that the bound was waited out; the wide upper limit leaves room for a
    // slow machine and still rules out a wait without end.
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3000ms);
    EXPECT_EQ(opened.Reason(), "the record server " + records::ServerAddress::Parse(url)->Shown() +
                                   " does not answer: nothing came within 300 ms");
    EXPECT_TRUE(records::ServerAway(opened.Reason()));
  }
  // Let to go on, the first write is given up as well, and the next one too.
  const Result<std::unique_ptr<RecordStore>> store =
      OpenRecordStore(url, StoreUse::WriteUnreachable, 300ms);
  ASSERT_TRUE(IsOk(store));
  // Both writes must take their own 300 ms: the second tries the server again instead of repeating
  // the first one's failure at once.
  for (int write = 0; write < 2; ++write) {
    PutResult put;
    const auto took = Took([&] { put = (*store)->Put(Row("a"), "w"); });
    ASSERT_FALSE(put);
    EXPECT_FALSE(put.WhyNot().rowRefused);
    EXPECT_NE(put.Reason().find(" does not answer (nothing came within 300 ms)"), std::string::npos)
        << put.Reason();
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3000ms);
  }
}

// No bound is passed here, so this checks the default: the reason gives it in seconds, and the
// call lasts at least that long.
TEST(SilentServerTest, TheProgramsWaitFiveSeconds) {
  const FakeServer silent(FakeServer::Replying(""));
  Result<std::unique_ptr<RecordStore>> opened = Refused("not opened");
  const auto took = Took([&] { opened = OpenRecordStore(silent.Url("bench"), StoreUse::Write); });
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.Reason().find("does not answer: nothing came within 5 s"), std::string::npos)
      << opened.Reason();
  EXPECT_GE(took, 5000ms);
}

// The server's socket that `url` names.
std::string SocketOf(const std::string& url) {
  const Result<records::ServerAddress> address = records::ServerAddress::Parse(url);
  for (const auto& [keyword, value] : address->ConnectionParameters()) {
    // libpq takes a host that begins with a slash for the folder of the socket, whose file name
    // ends in the port: /tmp/kavpg-7 gives /tmp/kavpg-7/.s.PGSQL.5432.
    if (keyword == "host") return value + "/.s.PGSQL.5432";
  }
  return {};
}

// The proxy lets the login and the first write through, then swallows all bytes while the
// connection stays open. The store sees no error from the socket, only silence, and has to end the
// wait by its bound.
TEST_F(ServerTest, AServerThatStopsAnsweringAfterLoginIsGivenUpAndTakenBackOnceItAnswers) {
  // Shared with the proxy's threads, which look at it for each piece they read, so setting it here
  // takes effect in the middle of a session.
  auto forwarding = std::make_shared<std::atomic<bool>>(true);
  const FakeServer proxy(FakeServer::Proxying(SocketOf(url_), forwarding));
  const std::string database = url_.substr(url_.rfind('/') + 1);
  const Result<std::unique_ptr<RecordStore>> store =
      OpenRecordStore(proxy.Url(database), StoreUse::Write, 500ms);
  ASSERT_TRUE(IsOk(store));
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
  *forwarding = false;
  PutResult put;
  const auto took = Took([&] { put = (*store)->Put(Row("b"), "w"); });
  ASSERT_FALSE(put);
  EXPECT_FALSE(put.WhyNot().rowRefused);
  EXPECT_NE(put.Reason().find(" does not answer (nothing came within 500 ms)"), std::string::npos)
      << put.Reason();
  EXPECT_GE(took, 500ms);
  EXPECT_LT(took, 5000ms) << "waited for more than the bound, or once more after it";
  // A read has to give up in the same way while nothing is passed on.
  const Result<std::vector<UnitRecord>> listed = (*store)->List({});
  EXPECT_FALSE(listed);
  *forwarding = true;
  // The proxy dropped what the failed write sent, so b has to be sent anew, through the same store
  // object.
  ASSERT_TRUE(IsOk((*store)->Put(Row("b"), "w")));
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  ASSERT_TRUE(IsOk(rows));
  EXPECT_EQ(rows->size(), 2u);
}

// "KAVREC", the key the schema is set up under.
constexpr const char* SchemaLock = "82743993189699";

// An advisory lock lasts until its session ends or releases it, so `holder` blocks whoever sets up
// the schema. The server is up and answers throughout: the refusal must name the lock and must not
// count as a server that is away.
TEST_F(ServerTest, ASchemaLockHeldElsewhereIsGivenUpByTheServerWithinTheBound) {
  PGconn* holder = ::PQconnectdb(url_.c_str());
  ASSERT_EQ(::PQstatus(holder), CONNECTION_OK) << ::PQerrorMessage(holder);
  ::PQclear(::PQexec(holder, ("SELECT pg_advisory_lock(" + std::string(SchemaLock) + ")").c_str()));
  Result<std::unique_ptr<RecordStore>> opened = Refused("not opened");
  const auto took = Took([&] { opened = OpenRecordStore(url_, StoreUse::Write, 2000ms); });
  ASSERT_FALSE(opened);
  // The server's own reason, before the store would give the server up.
  EXPECT_GE(took, 1000ms);
  // The wait for the lock has to end before the store's own bound of 2 s. Were the bound reached
  // first, the reason would be that the server does not answer.
  EXPECT_LT(took, 2000ms);
  EXPECT_NE(opened.Reason().find("cannot be set up: "), std::string::npos) << opened.Reason();
  EXPECT_NE(opened.Reason().find("another session holds the lock that the records' schema is set "
                                 "up under: try again once it is done"),
            std::string::npos)
      << opened.Reason();
  EXPECT_FALSE(records::ServerAway(opened.Reason()));
  ::PQfinish(holder);
  // The end of the holder's session released the lock, so the same opening now succeeds.
  EXPECT_TRUE(IsOk(OpenRecordStore(url_, StoreUse::Write, 2000ms)));
}

// A server of a year of a line, written by a kavflash of schema 4: its upgrade fills the
// figures from every row, which takes longer than any statement is otherwise waited for.
TEST_F(ServerTest, AnUpgradeOfManyRowsIsWaitedForAsLongAsItTakes) {
  PGconn* writer = ::PQconnectdb(url_.c_str());
  ASSERT_EQ(::PQstatus(writer), CONNECTION_OK) << ::PQerrorMessage(writer);
  std::vector<std::string> statements;
  // Steps 0 to 3 build the tables as schema 4 had them; the version row written below then makes
  // the store run the steps that follow.
  for (std::size_t step = 0; step < 4; ++step) {
    for (const std::string& sql : records::MigrationSteps(records::Placeholder::Dollar)[step]) {
      statements.push_back(sql);
    }
  }
  statements.push_back("CREATE TABLE kav_schema (version INTEGER NOT NULL)");
  statements.push_back("INSERT INTO kav_schema (version) VALUES (4)");
  // No columns are named, so the values must stand in the order of schema 4's columns. The rows
  // are a minute apart and differ only in id, time and serial number; `i / 2` is a whole-number
  // division, so neighbouring rows share a serial.
  statements.push_back(
      "INSERT INTO units SELECT md5(i::text), to_char(timestamp '2026-01-01' + i * interval '1 "
      "minute', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), '', 'bench1', 1, 'p', 'd', '', '', 'FT1', "
      "'', 'a.kav', 1, '', 'normal', '', '0x010000', '', '', '', 'success', '', '', 1, 0, 1, 0, 1, "
      "'1.9', '', '', '', 'SN' || (i / 2) FROM generate_series(1, 100000) AS i");
  for (const std::string& sql : statements) {
    PGresult* result = ::PQexec(writer, sql.c_str());
    ASSERT_EQ(::PQresultStatus(result), PGRES_COMMAND_OK) << sql << ::PQerrorMessage(writer);
    ::PQclear(result);
  }
  ::PQfinish(writer);
  // Far shorter than the upgrade is to take, so that an upgrade held to it would fail.
  constexpr auto bound = 250ms;
  Result<std::unique_ptr<RecordStore>> opened = Refused("not opened");
  const auto took = Took([&] { opened = OpenRecordStore(url_, StoreUse::Write, bound); });
  ASSERT_TRUE(IsOk(opened));
  // An upgrade quicker than the bound would show nothing, so the case insists that it took longer.
  EXPECT_GT(took, bound);
  const Result<std::vector<UnitYield>> yields = (*opened)->SummarizeUnits({});
  ASSERT_TRUE(IsOk(yields));
  ASSERT_EQ(yields->size(), 1u);
  // Row 1 gives SN0, rows 2 and 3 give SN1, and so on up to row 100000, which alone gives SN50000:
  // the serials 0 to 50000 make 50001 units out of 100000 rows.
  EXPECT_EQ((*yields)[0].units, 50001);
}

// The server ends the store's session between calls while it keeps running itself. The calls tried
// here, reads and writes alike, must then succeed on a new session without showing an error.
TEST_F(ServerTest, ASessionThatTheServerEndedIsReplacedOnceWithoutAWord) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
  // Ends the sessions in this case's database only, and spares the one that runs the query, which
  // would otherwise cut itself off before it could report success.
  const auto endSessions = [&] {
    std::string problem;
    ASSERT_TRUE(RawExec(url_,
                        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                        "current_database() AND pid <> pg_backend_pid()",
                        problem))
        << problem;
  };
  endSessions();
  EXPECT_TRUE(IsOk((*store)->Put(Row("b"), "w")));
  endSessions();
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  ASSERT_TRUE(IsOk(rows));
  EXPECT_EQ(rows->size(), 2u);
  endSessions();
  const Result<std::vector<OpenUnit>> open = (*store)->OpenUnits();
  EXPECT_TRUE(IsOk(open));
  endSessions();
  EXPECT_TRUE(IsOk((*store)->MarkInterrupted({"a"})));
  endSessions();
  std::size_t each = 0;
  EXPECT_TRUE(IsOk((*store)->Each({}, [&](const UnitRecord&) { ++each; })));
  // The callback must see each row once: a count of 4 would mean that the call made again had
  // delivered the rows twice.
  EXPECT_EQ(each, 2u);
  endSessions();
  EXPECT_TRUE(IsOk((*store)->Summarize({})));
  // Once only: a server that is gone after the session is, cannot be reached.
  endSessions();
  // Now the new session cannot be had either, so the write fails, and its reason is the one for a
  // server out of reach.
  StopServer();
  const PutResult lost = (*store)->Put(Row("c"), "w");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.Reason().rfind(Unreachable() + " (", 0), 0u) << lost.Reason();
}

// What the operator is told where the server refuses the login, a right or the database:
// what fits, and never that the server is away, which --spool would outlast.
struct Refusing {
  // Names the case in the output when a check fails.
  const char* name;
  // The bytes the fake server answers the login with.
  std::string reply;
  // A piece of the expected reason, not the whole of it.
  std::string says;
};

// Each reply comes from a server that is there and turns the login down, so `ServerAway` has to be
// false each time. The password request is no error message at all: the address of the fake server
// holds no password, so the login cannot go on.
TEST(RefusingServerTest, ALoginTheServerRefusesIsNotAServerAway) {
  const std::vector<Refusing> cases = {
      {"wrong password",
       FakeServer::Error("28P01", "password authentication failed for user \"kav\""),
       "refused the login (connection to server at \"127.0.0.1\", port"},
      {"no such user", FakeServer::Error("28000", "role \"kav\" does not exist"),
       "check the user and the password that its address gives"},
      {"no password given", FakeServer::PasswordRequest(),
       "asks for a password, which its address does not give"},
      {"no such database", FakeServer::Error("3D000", "database \"bench\" does not exist"),
       "does not exist (connection to server"},
  };
  for (const Refusing& refusing : cases) {
    // A new server for each case, gone at the end of the loop's turn after `opened`, which was
    // made later.
    const FakeServer server(FakeServer::Replying(refusing.reply));
    const Result<std::unique_ptr<RecordStore>> opened =
        OpenRecordStore(server.Url("bench"), StoreUse::Write, 2000ms);
    ASSERT_FALSE(opened) << refusing.name;
    EXPECT_NE(opened.Reason().find(refusing.says), std::string::npos)
        << refusing.name << ": " << opened.Reason();
    EXPECT_FALSE(records::ServerAway(opened.Reason())) << refusing.name << ": " << opened.Reason();
    // LOCATION heads the line of libpq's verbose errors that names a place in the server's source,
    // which is of no use to the operator.
    EXPECT_EQ(opened.Reason().find("LOCATION"), std::string::npos) << opened.Reason();
  }
}

// The same distinction with a real server's words: a user without the right and a database that
// does not exist each get advice that fits, and neither counts as a server that is away.
TEST_F(ServerTest, WhatTheServerRefusesIsAdvisedOnAsItFits) {
  const std::string database = url_.substr(url_.rfind('/') + 1);
  // Roles belong to the whole server and not to one database, so the database's name is built in
  // to keep this one apart from other cases' roles.
  const std::string limited = "limited_" + database;
  std::string problem;
  ASSERT_TRUE(RawExec(url_, "CREATE ROLE " + limited + " LOGIN", problem)) << problem;
  const std::string base = url_.substr(0, url_.rfind('/') + 1);
  // From the @ on, so that another user can be put before it without the password:
  // @%2Ftmp%2Fkavpg-7:5432/records3.
  const std::string hostPart = url_.substr(url_.find('@'));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"postgresql://" + limited + hostPart,
       "; the record server's user lacks that right: GRANT it, or name a user that has it"},
      {base + "nothere", "does not exist (connection to server on socket"},
  };
  for (const auto& [url, says] : cases) {
    const Result<std::unique_ptr<RecordStore>> opened = OpenRecordStore(url, StoreUse::Write);
    ASSERT_FALSE(opened) << url;
    EXPECT_NE(opened.Reason().find(says), std::string::npos) << opened.Reason();
    EXPECT_FALSE(records::ServerAway(opened.Reason())) << opened.Reason();
  }
  // The counterpart: with the server stopped `ServerAway` must be true, so the checks above cannot
  // pass merely because it is false for any reason given.
  StopServer();
  const Result<std::unique_ptr<RecordStore>> away = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_FALSE(away);
  EXPECT_TRUE(records::ServerAway(away.Reason())) << away.Reason();
}

}  // namespace
