// Where kavflash keeps its records when --record names no place, whatever its environment:
// never in the folder it was started in.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "services/recording/Recording.h"
#include "tests/support/TempDir.h"

namespace {

// The environment without HOME and XDG_DATA_HOME while it lives.
class NoHome {
 public:
  NoHome() {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* was = std::getenv(name);
      saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
      ::unsetenv(name);
    }
  }
  ~NoHome() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
    }
  }
  NoHome(const NoHome&) = delete;
  NoHome& operator=(const NoHome&) = delete;

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(DataFolderTest, WithoutHomeTheRecordsAreKeptInTheHomeTheSystemKnows) {
  const passwd* user = ::getpwuid(::getuid());
  ASSERT_NE(user, nullptr);
  const NoHome none;
  EXPECT_EQ(DefaultRecordFile(), std::string(user->pw_dir) + "/.local/share/kavflash/units.sqlite");
  EXPECT_EQ(SpoolFolder(), std::string(user->pw_dir) + "/.local/share/kavflash/spool");
}

// A user the system does not know has no home at all: a record that names no place is
// refused, and nothing is made where the program was started.
TEST(DataFolderTest, AUserWithNoHomeAtAllIsToldToNameThePlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as a user the system does not know";
  uid_t stranger = 54321;
  while (::getpwuid(stranger) != nullptr) ++stranger;
  TempDir here;
  ::chmod(here.Path().c_str(), 0777);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe[0]);
    const NoHome none;
    if (::setgid(stranger) != 0 || ::setuid(stranger) != 0 || ::chdir(here.Path().c_str()) != 0) {
      std::_Exit(2);
    }
    const auto opened = OpenRecording("", false);
    const auto read = ReadRecords("", {});
    const std::string said = opened.Reason() + "\n" + read.Reason();
    static_cast<void>(::write(pipe[1], said.data(), said.size()));
    std::_Exit(0);
  }
  ::close(pipe[1]);
  std::string said;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
    said.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, NoDataFolder() + "\n" + NoDataFolder());
  EXPECT_NE(NoDataFolder().find("--record"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(here.Path()));
}

}  // namespace
