/*
 * Runs the record store against a PostgreSQL server that the tests stop and start, to show that
 * records put during an outage wait in a spool file and reach the database later. The fixture
 * provides a database, a spool folder and a list of notices; records then go from Put to the
 * spool, are delivered by a later Put, List or open, and are read back through a fresh store or
 * the same one. The server is shared, so TearDown has to start it again, and it also searches
 * notices and file names for the password.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "records/RecordStore.h"
#include "records/ServerAddress.h"
#include "tests/records/PgServer.h"
#include "tests/support/TempDir.h"

namespace {

// Searched for in notices, spool file names and problem texts, so it must not be a word that could
// occur there by chance.
constexpr const char* Password = "Sup3r-s3cret";

// Everything but the id is fixed, so a row read back can be compared whole with a second Row of
// the same id.
UnitRecord Row(const std::string& id) {
  UnitRecord row;
  row.id = id;
  row.startedAt = "2026-12-17T10:00:00.000Z";
  row.host = "bench1";
  row.pid = 4242;
  row.outcome = "success";
  return row;
}

// With the error code a folder that cannot be read gives an empty list and no exception. The names
// are sorted because directory order is unspecified.
std::vector<std::string> FileNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened counts as 0 lines, and a last line without a newline still counts.
std::size_t LineCount(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

// The id of a process that has ended.
std::int64_t EndedProcess() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream buffers the child inherited, so it cannot write the
  // test program's pending output a second time.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for, so not even a zombie holds the id.
  return child;
}

// A database of its own on the shared server, a spool folder, and the notices told.
class SpoolTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().NewDatabase(Password, url_, problem)) << problem;
    const auto address = records::ServerAddress::Parse(url_, problem);
    ASSERT_TRUE(address) << problem;
    shown_ = address->Shown();
    stem_ = address->SpoolStem();
    options_.spoolFolder = spool_.Path().string();
    // The callback keeps a pointer to the fixture, so a store opened with these options must not
    // outlive the test.
    options_.notice = [this](const std::string& text) { notices_.push_back(text); };
  }
  void TearDown() override {
    // The next case finds the server running, whatever this one did.
    std::string problem;
    EXPECT_TRUE(PgServer::Instance().Start(problem)) << problem;
    for (const std::string& text : notices_) EXPECT_EQ(text.find(Password), std::string::npos);
    for (const std::string& name : FileNames(spool_.Path())) {
      EXPECT_EQ(name.find(Password), std::string::npos);
      // The url's scheme begins with this word, so a spool file named after the plain url would be
      // caught here.
      EXPECT_EQ(name.find("postgres"), std::string::npos);
    }
  }

  void StopServer() {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().Stop(problem)) << problem;
  }
  void StartServer() {
    std::string problem;
    ASSERT_TRUE(PgServer::Instance().Start(problem)) << problem;
  }
  std::unique_ptr<RecordStore> Open() {
    std::string problem;
    auto store = OpenRecordStore(url_, options_, problem);
    EXPECT_TRUE(store) << problem;
    return store;
  }
  // Reads through a second store that is not given options_, so the test's spool folder and
  // notices play no part. What it lists is in the database.
  std::vector<std::string> Ids() {
    std::string problem;
    auto store = OpenRecordStore(url_, {}, problem);
    EXPECT_TRUE(store) << problem;
    std::vector<UnitRecord> rows;
    if (store) {
      EXPECT_TRUE(store->List({}, rows, problem)) << problem;
    }
    std::vector<std::string> ids;
    for (const UnitRecord& row : rows) ids.push_back(row.id);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // The process id in the name tells an open whose spool it is: process 4242 gives a name ending
  // in -4242.jsonl.
  std::string SpoolName(std::int64_t pid) { return stem_ + "-" + std::to_string(pid) + ".jsonl"; }
  std::string Unreachable() const { return "the record server " + shown_ + " cannot be reached"; }

  std::string url_;
  std::string shown_;
  std::string stem_;
  TempDir spool_;
  RecordStoreOptions options_;
  std::vector<std::string> notices_;
};

TEST_F(SpoolTest, RowsWaitInTheSpoolWhileTheServerIsDownAndGoOnceItIsBack) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string problem;
  ASSERT_TRUE(store->Put(Row("a"), problem)) << problem;
  StopServer();

  UnitRecord b = Row("b");
  b.outcome = "in progress";
  ASSERT_TRUE(store->Put(b, problem)) << problem;
  b.outcome = "success";
  ASSERT_TRUE(store->Put(b, problem)) << problem;
  ASSERT_TRUE(store->Put(Row("c"), problem)) << problem;
  const std::string spool = SpoolName(::getpid());
  // Three puts in one outage give one notice: it is told when the outage is met, not per record.
  ASSERT_EQ(notices_.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(notices_[0].rfind(Unreachable() + " (", 0), 0u) << notices_[0];
  EXPECT_NE(notices_[0].find("); records are kept in " + (spool_.Path() / spool).string() +
                             " until it can"),
            std::string::npos)
      << notices_[0];
  EXPECT_EQ(FileNames(spool_.Path()), std::vector<std::string>{spool});
  // Two puts of b and one of c make three lines: the spool appends and does not replace an earlier
  // line of the same id.
  EXPECT_EQ(LineCount(spool_.Path() / spool), 3u);

  StartServer();
  // The put of d is what finds the server back, and it delivers the waiting lines as well.
  ASSERT_TRUE(store->Put(Row("d"), problem)) << problem;
  EXPECT_EQ(notices_,
            (std::vector<std::string>{notices_[0], "3 spooled records delivered to " + shown_}));
  EXPECT_TRUE(FileNames(spool_.Path()).empty());
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "c", "d"}));
  std::string outcome;
  ASSERT_TRUE(RawText(url_, "SELECT outcome FROM units WHERE id = 'b'", outcome, problem));
  // Both lines of b end up in one row, and the later one must win. Delivered in the wrong order,
  // they would leave "in progress".
  EXPECT_EQ(outcome, "success");

  // A second outage is told again.
  StopServer();
  ASSERT_TRUE(store->Put(Row("e"), problem)) << problem;
  // The outage, the delivery and the new outage make three notices.
  EXPECT_EQ(notices_.size(), 3u);
}

TEST_F(SpoolTest, OpeningWithTheServerDownNeedsLeaveToSpool) {
  StopServer();
  std::string problem;
  options_.spoolWhenUnreachable = false;
  EXPECT_FALSE(OpenRecordStore(url_, options_, problem));
  EXPECT_EQ(problem.rfind(Unreachable() + ": ", 0), 0u) << problem;
  // libpq's own words follow.
  EXPECT_NE(problem.find("No such file or directory"), std::string::npos) << problem;
  EXPECT_EQ(problem.find(Password), std::string::npos) << problem;
  // A refused open reports through problem alone; the notice is for a store that goes on by
  // spooling.
  EXPECT_TRUE(notices_.empty());

  options_.spoolWhenUnreachable = true;
  auto store = Open();
  ASSERT_TRUE(store);
  // The notice comes at the open, before anything is put, and the put below adds no second one.
  ASSERT_EQ(notices_.size(), 1u);
  EXPECT_EQ(notices_[0].rfind(Unreachable() + " (", 0), 0u) << notices_[0];
  ASSERT_TRUE(store->Put(Row("a"), problem)) << problem;
  EXPECT_EQ(notices_.size(), 1u);
  std::vector<UnitRecord> rows;
  // Only writing can wait in the spool. A read needs the server and fails until it is back.
  EXPECT_FALSE(store->List({}, rows, problem));
  EXPECT_EQ(problem.rfind(Unreachable() + " (", 0), 0u) << problem;
  EXPECT_EQ(problem.find(Password), std::string::npos) << problem;

  StartServer();
  // The same store reconnects for the list, and the row is there, so the spool was delivered
  // before the read.
  ASSERT_TRUE(store->List({}, rows, problem)) << problem;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], Row("a"));
}

TEST_F(SpoolTest, AnOpenDeliversTheSpoolsOfEndedProcessesOnly) {
  StopServer();
  options_.spoolWhenUnreachable = true;
  {
    auto store = Open();
    ASSERT_TRUE(store);
    std::string problem;
    ASSERT_TRUE(store->Put(Row("a"), problem)) << problem;
    ASSERT_TRUE(store->Put(Row("b"), problem)) << problem;
  }
  // The spool as another process would have left it: one that has ended, one that runs
  // (this program's parent), and one that an ended process had taken to deliver.
  const std::filesystem::path own = spool_.Path() / SpoolName(::getpid());
  const std::int64_t ended = EndedProcess();
  const std::string endedName = SpoolName(ended);
  // The parent is sure to be running while the test does, so its spool must be left alone.
  const std::string runningName = SpoolName(::getppid());
  // The suffix names the process that took the file. That one has ended too, so the file is free
  // to be taken again.
  const std::string takenName = SpoolName(424242) + ".taken-by-" + std::to_string(EndedProcess());
  std::filesystem::copy_file(own, spool_.Path() / runningName);
  {
    std::ofstream taken(spool_.Path() / takenName);
    std::ifstream rows(own);
    for (std::string line; std::getline(rows, line);) {
      // The searched text is 6 characters long, so the insertion lands at the start of the value
      // and "a" becomes "ta". The ids then tell these rows from those of the other spools.
      const std::size_t id = line.find("\"id\":\"");
      taken << line.insert(id + 6, "t") << '\n';
    }
  }
  // The rename comes last because both copies above are made from this file.
  std::filesystem::rename(own, spool_.Path() / endedName);
  notices_.clear();

  StartServer();
  options_.spoolWhenUnreachable = false;
  ASSERT_TRUE(Open());
  // Two rows from the ended process and two from the taken file make 4. The running process's copy
  // holds a and b again, so only this count and the file left behind show that it was not
  // delivered.
  EXPECT_EQ(notices_, std::vector<std::string>{"4 spooled records delivered to " + shown_});
  EXPECT_EQ(FileNames(spool_.Path()), std::vector<std::string>{runningName});
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "b", "ta", "tb"}));
}

TEST_F(SpoolTest, TheSpoolGoesToTheSameServerNamedAnotherWay) {
  StopServer();
  options_.spoolWhenUnreachable = true;
  {
    auto store = Open();
    ASSERT_TRUE(store);
    std::string problem;
    ASSERT_TRUE(store->Put(Row("a"), problem)) << problem;
  }
  StartServer();
  // Another scheme and its case, another password, an option, the database named again.
  const std::string another = "PostgreSQL://kav:changed@" + url_.substr(url_.find('@') + 1) +
                              "?connect_timeout=7&dbname=" + url_.substr(url_.rfind('/') + 1);
  std::string problem;
  // The stem must come out the same as for url_ or the spool would not be found. The text shown
  // may differ, so the expected notice is built from this address.
  const auto address = records::ServerAddress::Parse(another, problem);
  ASSERT_TRUE(address) << problem;
  ASSERT_TRUE(OpenRecordStore(another, options_, problem)) << problem;
  EXPECT_EQ(notices_.back(), "1 spooled record delivered to " + address->Shown());
  EXPECT_TRUE(FileNames(spool_.Path()).empty());
  EXPECT_EQ(Ids(), std::vector<std::string>{"a"});
}

TEST_F(SpoolTest, APasswordIsLeftOutWhereverItIsGiven) {
  StopServer();
  // The server takes any password: these reach it, as far as it is there.
  const std::string hostile = "k?/&%";
  // Appending with & relies on shown_ already having a query part. %77 is the letter w, so the
  // second key is also password, and k%3F%2F%26%25 decodes to the hostile text.
  const std::vector<std::string> urls = {
      shown_ + "&password=" + Password,
      shown_ + "&pass%77ord=" + Password,
      shown_ + "&password=k%3F%2F%26%25",
      "postgresql://kav:k%3F%2F%26%25@" + url_.substr(url_.find('@') + 1),
  };
  for (const std::string& url : urls) {
    std::string problem;
    EXPECT_FALSE(OpenRecordStore(url, {}, problem)) << url;
    EXPECT_EQ(problem.rfind(Unreachable() + ": ", 0), 0u) << problem;
    EXPECT_EQ(problem.find(Password), std::string::npos) << problem;
    EXPECT_EQ(problem.find(hostile), std::string::npos) << problem;
    // The password must not come through in its encoded form either.
    EXPECT_EQ(problem.find("%3F%2F"), std::string::npos) << problem;
  }
}

}  // namespace
