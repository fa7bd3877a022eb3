#include <gtest/gtest.h>

#include <filesystem>

#include "services/recording/RecordWriter.h"
#include "services/store/RecordStore.h"
#include "services/store/ServerAddress.h"
#include "services/store/SpoolFolder.h"
#include "tests/services/store/PgServer.h"
#include "tests/support/IsOk.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* Password = "Sup3r-s3cret";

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
    shown_ = address->Shown();
  }
  void TearDown() override {
    // The next case finds the server running, whatever this one did.
    std::string problem;
    EXPECT_TRUE(PgServer::Instance().Start(problem)) << problem;
  }
  void StopServer() {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().Stop(problem)) << problem;
  }
  void StartServer() {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().Start(problem)) << problem;
  }
  std::string Unreachable() const { return "the record server " + shown_ + " cannot be reached"; }

  std::string url_;
  std::string shown_;
};

TEST_F(ServerTest, AWriteWhileTheServerIsDownFailsAndTheNextOneAfterReconnects) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
  StopServer();
  const PutResult lost = (*store)->Put(Row("b"), "w");
  EXPECT_FALSE(lost);
  EXPECT_FALSE(lost.WhyNot().rowRefused) << "the row is not at fault";
  EXPECT_EQ(lost.Reason().rfind(Unreachable() + " (", 0), 0u) << lost.Reason();
  EXPECT_EQ(lost.Reason().find(Password), std::string::npos) << lost.Reason();
  StartServer();
  ASSERT_TRUE(IsOk((*store)->Put(Row("b"), "w")));
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  ASSERT_TRUE(IsOk(rows));
  EXPECT_EQ(rows->size(), 2u);
}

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

TEST_F(ServerTest, ReadingADatabaseWithoutRecordsMakesNothing) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Read);
  ASSERT_TRUE(IsOk(store));
  const Result<std::vector<UnitRecord>> rows = (*store)->List({});
  const Result<std::vector<OpenUnit>> open = (*store)->OpenUnits();
  ASSERT_TRUE(IsOk(rows));
  ASSERT_TRUE(IsOk(open));
  EXPECT_TRUE(rows->empty());
  EXPECT_TRUE(open->empty());
  std::int64_t tables = -1;
  std::string problem;
  ASSERT_TRUE(RawNumber(url_,
                        "SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                        "'public'",
                        tables, problem))
      << problem;
  EXPECT_EQ(tables, 0);
}

TEST_F(ServerTest, APasswordIsLeftOutWhereverItIsGiven) {
  StopServer();
  // The server takes any password: these reach it, as far as it is there.
  const std::string hostile = "k?/&%";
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
    EXPECT_EQ(problem.find(hostile), std::string::npos) << problem;
    EXPECT_EQ(problem.find("%3F%2F"), std::string::npos) << problem;
  }
}

TEST_F(ServerTest, ASpoolGoesToTheSameServerNamedAnotherWay) {
  // Another scheme and its case, another password, an option, the database named again.
  const std::string another = "PostgreSQL://kav:changed@" + url_.substr(url_.find('@') + 1) +
                              "?connect_timeout=7&dbname=" + url_.substr(url_.rfind('/') + 1);
  Result<std::unique_ptr<RecordStore>> named = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(named));
  Result<std::unique_ptr<RecordStore>> other = OpenRecordStore(another, StoreUse::Write);
  ASSERT_TRUE(IsOk(other));
  EXPECT_EQ((*named)->Identity(), (*other)->Identity());
  const std::string shown = (*other)->Shown();
  TempDir spools;
  {
    // What a kavflash that ended while the server was away left.
    records::SpoolFolder ended(spools.Path(), records::RandomId());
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
    if (keyword == "host" || keyword == "port" || keyword == "dbname" || keyword == "user") {
      keywords += keyword + "='" + value + "' ";
    }
  }
  return keywords + "password=" + password;
}

TEST_F(ServerTest, TheKeywordFormReachesTheServerAndNamesNoFile) {
  TempDir here;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(here.Path());
  const std::string keywords = KeywordForm(url_, Password);
  Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(keywords, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  ASSERT_TRUE(IsOk((*store)->Put(Row("a"), "w")));
  EXPECT_EQ((*store)->Shown().find(Password), std::string::npos) << (*store)->Shown();
  const Result<std::unique_ptr<RecordStore>> away = OpenRecordStore(
      "host=/nonexistent/kav dbname=bench password=" + std::string(Password), StoreUse::Write);
  EXPECT_FALSE(away);
  EXPECT_EQ(away.Reason().find(Password), std::string::npos) << away.Reason();
  EXPECT_TRUE(std::filesystem::is_empty(here.Path()));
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
  EXPECT_NE(refused.Reason().find("database \"***\" does not exist"), std::string::npos)
      << refused.Reason();
}

TEST_F(ServerTest, APortNameBeyondTheIndexIsTheRowsFault) {
  const Result<std::unique_ptr<RecordStore>> store = OpenRecordStore(url_, StoreUse::Write);
  ASSERT_TRUE(IsOk(store));
  UnitRecord row = Row("long");
  // Texts that do not compress, too long for an entry of the ports' index.
  std::uint32_t seed = 12345;
  for (int i = 0; i < 12000; ++i) {
    seed = seed * 1103515245u + 12345u;
    row.port += static_cast<char>('!' + (seed >> 16) % 90);
  }
  const PutResult put = (*store)->Put(row, "w");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.WhyNot().rowRefused) << put.Reason();
  EXPECT_TRUE(IsOk((*store)->Put(Row("next"), "w")));
}

TEST_F(ServerTest, ADatabaseThatCannotHoldEveryTextIsRefusedToWriteAndReadAsItIs) {
  for (const std::string encoding : {"LATIN1", "EUC_JP", "SQL_ASCII"}) {
    std::string database = "records_" + encoding;
    for (char& c : database) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string problem;
    ASSERT_TRUE(RawExec(url_.substr(0, url_.rfind('/') + 1) + "postgres",
                        "CREATE DATABASE " + database + " ENCODING '" + encoding +
                            "' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0",
                        problem))
        << problem;
    const std::string url = url_.substr(0, url_.rfind('/') + 1) + database;
    for (const StoreUse use : {StoreUse::Write, StoreUse::WriteUnreachable}) {
      const Result<std::unique_ptr<RecordStore>> opened = OpenRecordStore(url, use);
      const PutResult put =
          opened ? (*opened)->Put(Row("a"), "w") : PutResult(PutRefusal{opened.Reason()});
      ASSERT_FALSE(put) << encoding;
      EXPECT_NE(put.Reason().find("is in the encoding " + encoding +
                                  ", which cannot hold every text of a record: kavflash writes "
                                  "to a database in UTF8"),
                std::string::npos)
          << put.Reason();
      EXPECT_EQ(put.Reason().find("cannot be reached"), std::string::npos) << put.Reason();
    }
    EXPECT_TRUE(IsOk(OpenRecordStore(url, StoreUse::Read))) << encoding;
  }
}

}  // namespace
