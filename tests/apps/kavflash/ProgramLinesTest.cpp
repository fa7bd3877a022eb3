// What kavflash says when the records cannot be opened: the reason, and the advice to
// spool only where spooling outlasts the trouble, a server that is away.

#include "apps/kavflash/ProgramLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ends in a newline because the test compares everything written to stderr, not just a part of it.
constexpr const char* SpoolAdvice =
    "kavflash: no unit was started; with --spool, records are kept on this machine until the "
    "server can be reached\n";

// Advice is due only when three things hold together: the records are on a server, that server is
// unreachable or silent, and spooling is not already on. Each case without advice breaks one of
// them.
TEST(TellRecordsRefusedTest, AdvisesSpoolingOnlyForAServerAway) {
  const std::string server = "postgresql://kav@db/bench";
  struct Case {
    const char* name;
    std::string where;
    bool spool;
    std::string reason;
    bool advised;
  };
  // The last case says "cannot be reached" just as the first does, but its records are in a file,
  // so the wording of the reason alone cannot decide. The third repeats the first with spool set,
  // and that alone takes the advice away.
  const std::vector<Case> cases = {
      {"cannot be reached", server, false,
       "the record server " + server + " cannot be reached: connection refused", true},
      {"does not answer", server, false,
       "the record server " + server + " does not answer: nothing came within 5 s", true},
      {"spooling already", server, true,
       "the record server " + server + " cannot be reached: connection refused", false},
      {"a refused login", server, false,
       "the record server " + server +
           " refused the login (password authentication failed): check the user and the "
           "password that its address gives",
       false},
      {"a missing right", server, false,
       "the record database " + server +
           " cannot be set up: permission denied for schema public; the record server's user "
           "lacks that right: GRANT it, or name a user that has it",
       false},
      {"a missing database", server, false,
       "the record database " + server +
           " does not exist (database \"bench\" does not exist): create it (CREATE DATABASE ... "
           "ENCODING 'UTF8') or name another",
       false},
      {"a file", "/srv/units.sqlite", false, "the record file /srv/units.sqlite cannot be reached",
       false},
  };
  for (const Case& c : cases) {
    // Each case captures stderr afresh, and fetching the text ends that capture, so no case sees
    // the output of another.
    testing::internal::CaptureStderr();
    TellRecordsRefused(c.where, c.spool, c.reason);
    const std::string said = testing::internal::GetCapturedStderr();
    // Comparing the full text catches advice given where none is due as well as advice left out.
    EXPECT_EQ(said, "kavflash: " + c.reason + "\n" + (c.advised ? SpoolAdvice : "")) << c.name;
  }
}

}  // namespace
