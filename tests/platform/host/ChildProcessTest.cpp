#include "platform/host/ChildProcess.h"

#include <gtest/gtest.h>

namespace {

using host::ChildProcess;

// child_echo is built beside this program.
std::string ChildEchoPath() {
  std::string path = host::CurrentProgramPath();
  constexpr std::string_view Name = "host_tests";
  const std::size_t name = path.rfind(Name);
  return name == std::string::npos ? path : path.replace(name, Name.size(), "child_echo");
}

TEST(ChildProcessTest, ArgumentsInputOutputAndExitCode) {
  ChildProcess child;
  // Names in Japanese and in scripts that no single code page holds arrive as they were.
  const std::vector<std::string> arguments = {
      "7", "two words", "quote\"d", "back\\slash\\", "", "ファイル.kav", "한국어 \xF0\x9F\x98\x80"};
  ASSERT_TRUE(child.Start(ChildEchoPath(), arguments));
  std::string line;
  ASSERT_TRUE(child.ReadLine(ChildProcess::Output::Standard, line));
  EXPECT_EQ(line, "7|two words|quote\"d|back\\slash\\||ファイル.kav|한국어 \xF0\x9F\x98\x80");
  ASSERT_TRUE(child.WriteInput("hello\nworld\n"));
  ASSERT_TRUE(child.ReadLine(ChildProcess::Output::Standard, line));
  EXPECT_EQ(line, "got hello");
  ASSERT_TRUE(child.ReadLine(ChildProcess::Output::Standard, line));
  EXPECT_EQ(line, "got world");
  child.CloseInput();
  ASSERT_TRUE(child.ReadLine(ChildProcess::Output::Error, line));
  EXPECT_EQ(line, "bye");
  EXPECT_FALSE(child.ReadLine(ChildProcess::Output::Standard, line));
  EXPECT_EQ(child.Wait(), 7);
  // Writing to a child that has ended fails instead of ending this process.
  EXPECT_FALSE(child.WriteInput("late\n"));
}

TEST(ChildProcessTest, MissingProgramDoesNotStart) {
  ChildProcess child;
  EXPECT_FALSE(child.Start(ChildEchoPath() + ".missing", {}));
  EXPECT_EQ(child.StartFailure(), "no such program");
}

TEST(ChildProcessTest, CurrentProgramPathNamesThisProgram) {
  const std::string path = host::CurrentProgramPath();
  EXPECT_NE(path.find("host_tests"), std::string::npos) << path;
}

}  // namespace
