/*
 * Holds the sorting of a record location (a server URL, libpq's keyword form or a file path) to
 * tables of sample strings. The first test runs a string through both IsServerUrl and CheckScheme,
 * so one row fixes the classification and the exact refusal together. The second does the same for
 * IsKeywordAddress and expects IsServerAddress to accept either server form. The last covers paths
 * that carry a password assignment, where the refusal must not repeat the value.
 */
#include "services/store/ServerUrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServerUrlTest, KnowsAServerAFileAndAnotherScheme) {
  const std::string postgres =
      "\"postgresql:\" without \"//\" names no record server: write "
      "postgresql://USER@HOST/DB";
  // Repeats the scheme twice: foreign("mysql") quotes "mysql:" and suggests ./mysql:... as the way
  // to name such a file.
  const auto foreign = [](const std::string& scheme) {
    return "\"" + scheme + ":\" is no place kavflash keeps records in: name an SQLite file (./" +
           scheme +
           ":... for a name with a colon) or a PostgreSQL server, "
           "postgresql://USER@HOST/DB";
  };
  struct Case {
    std::string where;
    bool server;
    // Empty where CheckScheme accepts the place, which is not the same as being a server:
    // units.sqlite has server false and no problem.
    std::string problem;
  };
  // A colon alone does not make a scheme. One letter before it reads as a drive (C:), 2026 starts
  // with a digit as no scheme may, and a slash ahead of the colon makes the whole a path.
  const std::vector<Case> cases = {
      {"postgresql://db/bench", true, ""},
      {"postgres://db/bench", true, ""},
      {"PostgreSQL://kav:s3cret@db/bench", true, ""},
      {"POSTGRES://db", true, ""},
      {"units.sqlite", false, ""},
      {"", false, ""},
      {"/home/kav/postgresql://x", false, ""},
      {"./kav:s3cret@db", false, ""},
      {"C:\\kav\\units.sqlite", false, ""},
      {"C:/kav/units.sqlite", false, ""},
      {"c:units.sqlite", false, ""},
      {"2026:units.sqlite", false, ""},
      {"postgresql:/kav:s3cret@db/bench", false, postgres},
      {"postgresql:kav:s3cret@db/bench", false, postgres},
      {"PostgreSQL:/x", false,
       "\"PostgreSQL:\" without \"//\" names no record server: write postgresql://USER@HOST/DB"},
      {"mysql://kav:s3cret@db/bench", false, foreign("mysql")},
      {"http:x", false, foreign("http")},
      {"svn+ssh://db/x", false, foreign("svn+ssh")},
      // A URL whose scheme was left out: the user name stands where the scheme would.
      {"kav:s3cret@db/bench", false, foreign("kav")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records::IsServerUrl(c.where), c.server) << c.where;
    const Result<> place = records::CheckScheme(c.where);
    EXPECT_EQ(place.Ok(), c.problem.empty()) << c.where;
    // The whole text is compared, so the rows with s3cret also show that a refusal repeats the
    // scheme and nothing after it.
    EXPECT_EQ(place.Reason(), c.problem) << c.where;
  }
}

TEST(ServerUrlTest, LibpqsKeywordFormNamesAServerAndNoFile) {
  struct Case {
    std::string where;
    bool keyword;
  };
  // Blanks may surround the keyword, but it must be a single word at the start: "units host=db"
  // has two words before the sign and "=bench" has none.
  const std::vector<Case> cases = {
      {"host=db dbname=bench", true},
      {"  dbname = bench user=kav", true},
      {"password=s3cret", true},
      {"sslmode\t=require", true},
      {"host_2=x", true},
      {"units.sqlite", false},
      {"", false},
      {"=bench", false},
      {"/srv/kav/a=b.sqlite", false},
      {"./host=db", false},
      {"units host=db", false},
      {"C:\\kav\\a=b.sqlite", false},
      {"postgresql://db/bench?host=x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(records::IsKeywordAddress(c.where), c.keyword) << c.where;
    // The URL row with ?host=x is no keyword address, yet IsServerAddress must still accept it
    // through IsServerUrl.
    EXPECT_EQ(records::IsServerAddress(c.where), c.keyword || records::IsServerUrl(c.where))
        << c.where;
  }
  EXPECT_TRUE(records::IsServerAddress("postgresql://db/bench"));
}

TEST(ServerUrlTest, NoFileIsNamedWithAPassword) {
  // A leading path or word keeps these from being keyword addresses, so they would otherwise pass
  // as file names. The spelling of the keyword varies in case on purpose.
  for (const std::string where : {"/srv/kav/units host=db password=s3cret",
                                  "./Password=s3cret.sqlite", "x PASSWORD=s3cret"}) {
    const Result<> place = records::CheckScheme(where);
    EXPECT_FALSE(place) << where;
    EXPECT_EQ(place.Reason().find("s3cret"), std::string::npos) << place.Reason();
    EXPECT_NE(place.Reason().find("host=HOST dbname=DB"), std::string::npos) << place.Reason();
  }
  // The word alone is no reason to refuse: here "password" is followed by "s", not by an equals
  // sign.
  EXPECT_TRUE(records::CheckScheme("/srv/kav/passwords.sqlite"));
}

}  // namespace
