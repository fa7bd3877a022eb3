/*
 * Checks how a PostgreSQL server address, written as a URI or as keyword pairs, is parsed, shown,
 * compared and handed to libpq. Valid texts go through Parsed, and usually on through SeenOf,
 * which pairs the form for display with the identity that tells servers apart. Refused texts go to
 * ServerAddress::Parse directly, since Parsed counts a refusal as a failure. An identity takes
 * what the address omits from libpq's environment variables, so tests that compare identities
 * first build an Environment and keep it alive until they end.
 */
#include "services/store/ServerAddress.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using records::ServerAddress;

// libpq's environment as a case sets it, put back afterwards.
class Environment {
 public:
  // Takes the wanted state of each variable: a string sets it, nullopt removes it. Variables not
  // in the map are left as they are, so a test depends on the map naming the ones that matter to
  // it.
  explicit Environment(const std::map<std::string, std::optional<std::string>>& values) {
    for (const auto& [name, value] : values) {
      const char* old = ::getenv(name.c_str());
      // The old value is copied into a string before Set runs, because the pointer from getenv may
      // no longer be valid once the variable is changed. A variable that did not exist is kept as
      // nullopt, which differs from one that was set but empty.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      Set(name, value);
    }
  }
  // Runs even when an ASSERT leaves the test early, so later tests in the process see the old
  // environment. Variables that were absent before are removed again rather than left empty.
  ~Environment() {
    for (const auto& [name, value] : saved_) Set(name, value);
  }
  // A copy would hold the same saved values, and its destructor would put them back while the
  // original was still in use.
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  // An empty string still sets the variable, to an empty value; only nullopt unsets it. The 1
  // passed to setenv makes it overwrite an existing value.
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// The user "kav", and nothing else from the environment.
Environment KavEnvironment(const std::string& port = "") {
  // Returning the temporary directly builds it in the caller's variable, which is what lets a type
  // without a copy constructor be returned. The caller must give it a name: an unnamed result
  // would be destroyed, and the environment restored, at the end of that statement. An empty port
  // means PGPORT is unset.
  return Environment({{"PGUSER", "kav"},
                      {"PGHOST", std::nullopt},
                      {"PGHOSTADDR", std::nullopt},
                      {"PGPORT", port.empty() ? std::nullopt : std::optional<std::string>(port)},
                      {"PGDATABASE", std::nullopt},
                      {"PGSERVICE", std::nullopt}});
}

// Reports a parse failure without stopping the test. ASSERT_TRUE cannot be used here because it
// returns void, so the caller has to check for nullopt.
std::optional<ServerAddress> Parsed(const std::string& text) {
  Result<ServerAddress> address = ServerAddress::Parse(text);
  EXPECT_TRUE(address) << text << ": " << address.Reason();
  if (!address) return std::nullopt;
  return std::move(address).Value();
}

// What `text` shows and its identity; empty when it cannot be read.
struct Seen {
  std::string shown;
  std::string identity;
  bool operator==(const Seen&) const = default;
};

// Two unreadable texts compare equal here, both being empty, but Parsed has already failed the
// test by then.
Seen SeenOf(const std::string& text) {
  const std::optional<ServerAddress> address = Parsed(text);
  if (!address) return {};
  return {address->Shown(), address->Identity()};
}

TEST(ServerAddressTest, ShowsEveryFormWithoutItsPassword) {
  const Environment environment = KavEnvironment();
  struct Case {
    std::string name;
    std::string text;
    std::string shown;
    // Pieces that must not appear in the output, given both decoded and as typed where the
    // password is %-encoded, since either would reveal it.
    std::vector<std::string> secrets;
  };
  // The expected forms also fix the normal spelling: the scheme becomes "postgresql", query
  // options are put in order (sslmode before connect_timeout comes out the other way round), and a
  // single port is repeated for each host, so hosts a,b with port 5433 show as a:5433,b:5433.
  const std::vector<Case> cases = {
      {"in the user part",
       "postgresql://kav:s3cret@db:5433/bench",
       "postgresql://kav@db:5433/bench",
       {"s3cret"}},
      {"postgres://", "postgres://kav:s3cret@db/bench", "postgresql://kav@db/bench", {"s3cret"}},
      {"scheme in capitals",
       "PostgreSQL://kav:s3cret@db/bench",
       "postgresql://kav@db/bench",
       {"s3cret"}},
      {"? / & encoded",
       "postgresql://kav:S3%3Fc%2Fr%26t@db/bench",
       "postgresql://kav@db/bench",
       {"S3?c/r&t", "S3%3F", "r%26t"}},
      {"& and = as they are",
       "postgresql://kav:s3&cr=et@db/bench",
       "postgresql://kav@db/bench",
       {"s3&", "cr=et"}},
      {"in the query",
       "postgresql://db/bench?sslmode=require&password=s3cret&connect_timeout=3",
       "postgresql://db/bench?connect_timeout=3&sslmode=require",
       {"s3cret"}},
      {"key encoded",
       "postgresql://db/bench?pass%77ord=s3cret",
       "postgresql://db/bench",
       {"s3cret"}},
      {"value encoded",
       "postgresql://db/bench?password=s3%26c%3Fr%2Fet",
       "postgresql://db/bench",
       {"s3&c?r/et", "s3%26c"}},
      {"the key's password",
       "postgresql://db/bench?sslpassword=s3cret&sslkey=/etc/kav/key",
       "postgresql://db/bench?sslkey=/etc/kav/key",
       {"s3cret"}},
      // Found everywhere as a letter: the shown form is built, not searched.
      {"one letter", "postgresql://kav:k@db/bench", "postgresql://kav@db/bench", {}},
      {"keyword form",
       "host=db port=5433 dbname=bench user=kav password='s3 cret'",
       "postgresql://kav@db:5433/bench",
       {"s3 cret"}},
      {"IPv6",
       "postgresql://kav:s3cret@[::1]:5433/bench",
       "postgresql://kav@[::1]:5433/bench",
       {"s3cret"}},
      {"several hosts",
       "host=a,b port=5432,5433 dbname=bench password=s3cret",
       "postgresql://a:5432,b:5433/bench",
       {"s3cret"}},
      {"one port for several hosts",
       "postgresql:///bench?host=a,b&port=5433",
       "postgresql://a:5433,b:5433/bench",
       {}},
      {"socket",
       "postgresql://kav:s3cret@/bench?host=/run/postgresql",
       "postgresql://kav@/bench?host=/run/postgresql",
       {"s3cret"}},
      {"socket without a database",
       "host=/run/postgresql",
       "postgresql://?host=/run/postgresql",
       {}},
      {"socket in the host part",
       "postgresql://kav@%2Ftmp%2Fpg:5432/bench",
       "postgresql://kav@/bench?host=/tmp/pg&port=5432",
       {}},
      {"odd names",
       "postgresql://k%40v:s3cret@db/my%3Adb%2Fx",
       "postgresql://k%40v@db/my:db%2Fx",
       {"s3cret"}},
      {"hostaddr",
       "postgresql://db/bench?hostaddr=10.0.0.1&password=s3cret",
       "postgresql://db/bench?hostaddr=10.0.0.1",
       {"s3cret"}},
      {"nothing", "postgresql://", "postgresql://", {}},
  };
  for (const Case& c : cases) {
    const Seen seen = SeenOf(c.text);
    EXPECT_EQ(seen.shown, c.shown) << c.name;
    for (const std::string& secret : c.secrets) {
      EXPECT_EQ(seen.shown.find(secret), std::string::npos) << c.name;
      // The identity is searched as well, because it is a separate string built from the same
      // parsed address.
      EXPECT_EQ(seen.identity.find(secret), std::string::npos) << c.name;
    }
    // The shown form names the same server, and shows itself.
    EXPECT_EQ(SeenOf(seen.shown), seen) << c.name;
  }
}

TEST(ServerAddressTest, WhatLibpqSaysIsShownWithoutThePassword) {
  struct Case {
    std::string name;
    std::string address;
    std::string said;
    std::string shown;
  };
  // The password is replaced both as it is and %-encoded, at each place it occurs, by three stars
  // whatever its length. With the password "*", "said *" becomes "said ***"; the replacement
  // itself contains the password, so it must not be searched again.
  const std::vector<Case> cases = {
      {"as given", "postgresql://kav:s3cret@db/bench", "database \"s3cret\" does not exist",
       "database \"***\" does not exist"},
      {"each time", "host=db password=s3cret", "s3cret, s3cret", "***, ***"},
      {"%-encoded", "host=db password='s3&cret'", "near s3%26cret", "near ***"},
      {"the key's", "host=db sslpassword=k3y", "cannot decrypt with k3y",
       "cannot decrypt with ***"},
      {"none", "host=db", "could not connect to db", "could not connect to db"},
      {"a password of stars", "host=db password=*", "said *", "said ***"},
  };
  for (const Case& c : cases) {
    const std::optional<ServerAddress> address = Parsed(c.address);
    // Stops the test here, as the next line dereferences the optional.
    ASSERT_TRUE(address) << c.name;
    EXPECT_EQ(address->Redacted(c.said), c.shown) << c.name;
  }
}

TEST(ServerAddressTest, AnAddressLibpqCannotReadIsRefusedWithoutQuotingIt) {
  // The three reasons are fixed texts that explain how to write an address and hold no part of the
  // one given.
  const std::string stray =
      "\"@\" is written %40 but before the host, and \"/\" or \"?\" in a user name or password "
      "%2F or %3F";
  const std::string percent = "each \"%\" begins two hexadecimal digits, other than %00";
  const std::string unread =
      "libpq cannot read it; it is written postgresql://USER@HOST:PORT/DB?KEYWORD=VALUE, other "
      "characters as %XX";
  struct Case {
    std::string name;
    std::string text;
    std::string reason;
  };
  // Each of the first would otherwise be read with part of the password as host or database.
  const std::vector<Case> cases = {
      {"@ in the password", "postgresql://kav:p@s3cret@db/bench", stray},
      {"/ in the password", "postgresql://kav:s3/cret@db/bench", stray},
      {"? in the password", "postgresql://kav:s3?cret@db/bench", stray},
      {"? and a key in the password", "postgresql://kav:x?host=s3cret@db/bench", stray},
      {"@ in the query", "postgresql://db/bench?host=@s3cret", stray},
      {"bad percent", "postgresql://kav:s3cret@db/b%zz", percent},
      {"percent at the end", "postgresql://db/bench?password=s3cret%4", percent},
      {"%00", "postgresql://db/bench?password=s3cret%00", percent},
      {"unknown option", "postgresql://db/bench?s3cret=1", unread},
      {"no key", "postgresql://db/bench?s3cret", unread},
      {"IPv6 unclosed", "postgresql://kav:s3cret@[::1/bench", unread},
      {"open quote", "host=db password='s3cret", unread},
  };
  for (const Case& c : cases) {
    const Result<ServerAddress> address = ServerAddress::Parse(c.text);
    EXPECT_FALSE(address) << c.name;
    // Comparing the whole message is what proves nothing is quoted: it is a constant prefix plus a
    // constant reason, so a piece of the password anywhere in it would fail the test.
    EXPECT_EQ(address.Reason(), "the record server address is not valid: " + c.reason) << c.name;
  }
}

TEST(ServerAddressTest, OneServerWrittenAnyWayHasOneIdentityAndSpool) {
  const Environment environment = KavEnvironment();
  // Each group names one server; no two groups the same.
  const std::vector<std::vector<std::string>> groups = {
      {"postgresql://kav@db/bench", "postgres://kav:s3cret@db:5432/bench",
       "PostgreSQL://kav:other@DB/bench?sslmode=require", "postgresql://db/bench",
       "postgresql:///bench?port=5432&host=db", "postgresql:///bench?host=db&pass%77ord=x",
       "host=db dbname=bench user=kav password=s3cret",
       "postgresql://kav@db/bench?connect_timeout=3&sslmode=require",
       "postgresql://kav@db/bench?sslmode=require&connect_timeout=3"},
      {"postgresql://kav@db", "postgresql://kav@db/", "postgresql://db/kav"},
      {"postgresql://kav@10.0.0.1/bench", "postgresql://kav@db/bench?hostaddr=10.0.0.1",
       "hostaddr=10.0.0.1 dbname=bench"},
      {"postgresql://kav@[::1]/bench", "host=::1 dbname=bench user=kav",
       "postgresql://[::1]:5432/bench"},
      {"host=a,b port=5432,5433 dbname=bench", "postgresql://b:5433,a/bench",
       "postgresql://kav@A:5432,b:5433/bench"},
      {"postgresql:///bench?host=/run/postgresql", "postgresql://%2Frun%2Fpostgresql%2F/bench",
       "host=/run/postgresql/ port=5432 dbname=bench user=kav"},
      {"host=a,b port=5432 dbname=bench"},
      {"postgresql://kav@db/bench2"},
      {"postgresql://kav@db/Bench"},
      {"postgresql://kav@db:5433/bench"},
      {"postgresql://other@db/bench"},
      {"postgresql://kav@db2/bench"},
      {"postgresql://kav@db/bench?service=lab"},
      {"postgresql:///bench"},
  };
  // Maps each identity to the first text of the group that produced it, so a clash can name both
  // groups.
  std::map<std::string, std::string> identities;
  for (const std::vector<std::string>& group : groups) {
    const Seen first = SeenOf(group[0]);
    for (const std::string& text : group) {
      const Seen seen = SeenOf(text);
      EXPECT_EQ(seen.identity, first.identity) << text << " vs " << group[0];
    }
    // emplace inserts nothing when the identity is already there; it returns the earlier entry,
    // and the message reads that group's text from it.
    const auto [other, fresh] = identities.emplace(first.identity, group[0]);
    EXPECT_TRUE(fresh) << group[0] << " and " << other->second << ": " << first.identity;
  }
}

TEST(ServerAddressTest, WhatTheAddressLeavesOutIsWhatLibpqTakes) {
  const Environment environment = KavEnvironment("5433");
  EXPECT_EQ(SeenOf("postgresql://db").identity, "kav@db:5433/kav");
  EXPECT_EQ(SeenOf("postgresql://db").identity, SeenOf("postgresql://kav@db:5433/kav").identity);
  // A port written in the address wins over PGPORT, so 5432 stays distinct from the 5433 taken
  // from the environment.
  EXPECT_NE(SeenOf("postgresql://db").identity, SeenOf("postgresql://db:5432").identity);
}

TEST(ServerAddressTest, ConnectsWithATimeoutAndUtf8) {
  const std::optional<ServerAddress> address =
      Parsed("postgresql://kav:s3cret@db/bench?connect_timeout=3&client_encoding=LATIN1");
  ASSERT_TRUE(address);
  // Order matters because libpq uses the last value of a repeated keyword. The timeout of 5 comes
  // before the address's own options, so its 3 wins; UTF8 comes after them, so it overrides
  // LATIN1. The port is absent because the address gives none.
  EXPECT_EQ(address->ConnectionParameters(),
            (ServerAddress::Parameters{{"fallback_application_name", "kavflash"},
                                       {"connect_timeout", "5"},
                                       {"user", "kav"},
                                       {"password", "s3cret"},
                                       {"connect_timeout", "3"},
                                       {"dbname", "bench"},
                                       {"host", "db"},
                                       {"client_encoding", "LATIN1"},
                                       {"client_encoding", "UTF8"}}));
}

}  // namespace
