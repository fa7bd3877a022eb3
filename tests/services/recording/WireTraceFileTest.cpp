/*
 * Checks a trace of serial traffic, from the name of its file to the bytes that end up in it. A
 * started trace replaces the installed platform, so what the Com functions do shows up in the
 * file, and ending the trace puts the fake port back. Text is held in memory until an event, a
 * flush, a full buffer or the close writes it, which is why the tests read the file at chosen
 * moments. The Com state and the platform are global, so the fixture resets them around each test.
 */
#include "services/recording/WireTraceFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"
#include "sim/doubles/FakePort.h"
#include "tests/support/CaseName.h"
#include "tests/support/IsOk.h"
#include "tests/support/TempDir.h"

namespace {

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as empty.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct PortFileCase {
  const char* name;
  const char* path;
  const char* port;
  const char* expected;
};
// GoogleTest finds this by the argument's type and prints the case's name instead of its raw
// bytes. It has to stay in the namespace of the struct.
void PrintTo(const PortFileCase& c, std::ostream* os) { *os << c.name; }

class TraceFileForPortTable : public ::testing::TestWithParam<PortFileCase> {};

TEST_P(TraceFileForPortTable, ThePortGoesBeforeTheExtensionAsASafeName) {
  EXPECT_EQ(TraceFileForPort(GetParam().path, GetParam().port), GetParam().expected);
}

const PortFileCase kPortFiles[] = {
    {"DevicePath", "bench.trace", "/dev/ttyUSB0", "bench-ttyUSB0.trace"},
    {"SerialNumber", "t.txt", "serial=FT01", "t-serial_FT01.txt"},
    {"ComName", "bench.trace", "COM3", "bench-COM3.trace"},
    {"Win32DevicePath", "C:\\logs\\bench.trace", "\\\\.\\COM10", "C:\\logs\\bench-COM10.trace"},
    {"NoExtension", "logs/run.1/trace", "COM3", "logs/run.1/trace-COM3"},
    {"LastDotOnly", "a.b.trace", "COM3", "a.b-COM3.trace"},
    {"HiddenFile", "logs/.trace", "COM3", "logs/.trace-COM3"},
    {"ByIdPath", "t.log", "/dev/serial/by-id/usb-FTDI_FT232R_A1b2+C3:if00-port0",
     "t-usb-FTDI_FT232R_A1b2_C3_if00-port0.log"},
    {"TrailingSeparator", "t.log", "/dev/ttyS0/", "t-ttyS0.log"},
    {"DotsAndNonAscii", "t.log", "/dev/..ポート", "t-___________.log"},
    {"NoName", "t.log", "/", "t-port.log"},
};
INSTANTIATE_TEST_SUITE_P(Rows, TraceFileForPortTable, ::testing::ValuesIn(kPortFiles), CaseName());

class WireTraceFileTest : public ::testing::Test {
 protected:
  WireTraceFileTest() {
    ResetComState();
    ResetMainState();
    os::InstallPlatform(&port);
  }
  ~WireTraceFileTest() override {
    // The platform pointer refers to the port member, which is destroyed after this body; left
    // installed, it would dangle into the next test.
    os::InstallPlatform(nullptr);
    ResetComState();
  }

  TempDir dir;
  testsupport::FakePort port;
};

struct UnwritableCase {
  const char* name;
  const char* file;  // in the test's folder
  const char* reason;
};
void PrintTo(const UnwritableCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class UnwritableTable : public WireTraceFileTest,
                        public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(UnwritableTable, AFileThatCannotBeWrittenIsAProblemAndTracesNothing) {
  // Only "folder" is created, so one case meets a directory in the file's place and the other a
  // parent that does not exist.
  std::filesystem::create_directory(dir.File("folder"));
  const std::string path = dir.File(GetParam().file);
  const Result<std::unique_ptr<WireTraceFile>> trace = WireTraceFile::Start(path);
  EXPECT_FALSE(trace);
  EXPECT_EQ(trace.Reason(), "cannot write the trace file " + path + ": " + GetParam().reason);
  // A start that fails must leave the installed platform alone, as there is no trace object whose
  // end would put it back.
  EXPECT_EQ(&os::Platform(), &port);
  const Result<> checked = CheckTraceFile(path);
  EXPECT_FALSE(checked);
  EXPECT_EQ(checked.Reason(), trace.Reason()) << "a station's check says what a run says";
}

const UnwritableCase kUnwritable[] = {
    {"MissingFolder", "missing/bench.trace", "no such file or directory"},
    {"AFolder", "folder", "is a directory"},
};
INSTANTIATE_TEST_SUITE_P(Rows, UnwritableTable, ::testing::ValuesIn(kUnwritable), CaseName());

// Checking must neither empty an existing trace nor leave a new file, because it can come before
// any run that has something to trace.
TEST_F(WireTraceFileTest, AWritableFileIsNoProblemAndTheCheckLeavesItAsItWas) {
  const std::string held = dir.File("held.trace");
  std::ofstream(held, std::ios::binary) << "an earlier run\n";
  EXPECT_TRUE(IsOk(CheckTraceFile(held)));
  EXPECT_EQ(Contents(held), "an earlier run\n");
  const std::string fresh = dir.File("fresh.trace");
  EXPECT_TRUE(IsOk(CheckTraceFile(fresh)));
  EXPECT_FALSE(std::filesystem::exists(fresh)) << "the check leaves no file behind";
}

TEST_F(WireTraceFileTest, TracesEveryPortIntoTheFileAfterWhatItHeld) {
  const std::string path = dir.File("bench.trace");
  std::ofstream(path, std::ios::binary) << "an earlier run\n";
  Result<std::unique_ptr<WireTraceFile>> started = WireTraceFile::Start(path);
  ASSERT_TRUE(IsOk(started));
  // The unique_ptr can only be moved out, so Value is called on an rvalue; started must not be
  // used for the trace after this.
  std::unique_ptr<WireTraceFile> trace = std::move(started).Value();
  ASSERT_NE(trace, nullptr);
  EXPECT_NE(&os::Platform(), &port);

  trace->BeginRun("/dev/ttyUSB0");
  trace->Note("status: COMポートを開いています");
  ASSERT_TRUE(ComOpen("\\\\.\\/dev/ttyUSB0"));
  // Events are in the file at once, before the trace ends.
  const std::string running = Contents(path);
  EXPECT_TRUE(running.starts_with("an earlier run\n== /dev/ttyUSB0 at ")) << running;
  EXPECT_NE(running.find(" UTC (times in microseconds since then)\n"), std::string::npos);
  EXPECT_NE(running.find("  status: COMポートを開いています\n"), std::string::npos) << running;
  EXPECT_NE(running.find("  purge\n"), std::string::npos) << running;

  ASSERT_TRUE(ComWrite("\r", 1));
  EXPECT_EQ(Contents(path), running) << "bytes wait for an event";
  // The carriage return, 0D, has been held since the write above, and a flush brings it out
  // without any further event.
  trace->Flush();
  EXPECT_NE(Contents(path).find("  > 0D "), std::string::npos);

  ASSERT_TRUE(ComWrite("X", 1));
  // X, 58 in hex, is still held here. Ending the trace has to write it out as the last line and
  // also give the platform back.
  trace.reset();
  EXPECT_EQ(&os::Platform(), &port);
  const std::string ended = Contents(path);
  EXPECT_TRUE(ended.ends_with("  > 58                                               X\n")) << ended;
}

// Two units' runs into one file: one kavflash with --repeat, or two kavflash runs one after
// the other.
struct TwoRunsCase {
  const char* name;
  bool oneProcess;
};
void PrintTo(const TwoRunsCase& c, std::ostream* os) { *os << c.name; }

class TwoRunsTable : public WireTraceFileTest, public ::testing::WithParamInterface<TwoRunsCase> {};

// With one process the trace lives through both rounds and BeginRun alone separates them. With two
// it is ended after each round, and the next start must append to the file.
TEST_P(TwoRunsTable, EachRunsLinesFollowItsOwnHeader) {
  const std::string path = dir.File("bench.trace");
  std::unique_ptr<WireTraceFile> trace;
  for (const std::string device : {"/dev/ttyUSB0", "/dev/ttyUSB1"}) {
    if (!trace) {
      Result<std::unique_ptr<WireTraceFile>> started = WireTraceFile::Start(path);
      ASSERT_TRUE(IsOk(started));
      trace = std::move(started).Value();
    }
    trace->BeginRun(device);
    trace->Note("status: opening " + device);
    ASSERT_TRUE(ComOpen("\\\\.\\" + device));
    ComClose();
    if (!GetParam().oneProcess) trace.reset();
  }
  // Ends the trace of the one-process case so that all its lines are in the file; in the other
  // case the pointer is already null and nothing happens.
  trace.reset();
  // The headers, status lines and opens, in the order of the file.
  std::vector<std::string> kept;
  std::istringstream lines(Contents(path));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("== ")) {
      kept.push_back(line.substr(0, line.find(" at ")));
    } else if (line.size() > 12 &&
               (line.substr(12).starts_with("status:") || line.ends_with("  open"))) {
      kept.push_back(line.substr(12));
    }
  }
  const std::vector<std::string> expected = {
      "== /dev/ttyUSB0", "status: opening /dev/ttyUSB0", "open",
      "== /dev/ttyUSB1", "status: opening /dev/ttyUSB1", "open",
  };
  EXPECT_EQ(kept, expected) << Contents(path);
}

const TwoRunsCase kTwoRuns[] = {{"RepeatInOneProcess", true}, {"TwoProcesses", false}};
INSTANTIATE_TEST_SUITE_P(Rows, TwoRunsTable, ::testing::ValuesIn(kTwoRuns), CaseName());

// The limit counts what is held, not single writes: 65535 bytes stay in memory and one more writes
// all 65536. The count then starts again, so "c" waits for the flush and "d" for the close.
TEST_F(WireTraceFileTest, TheFileIsWrittenOnceSixtyFourKibibytesAreHeld) {
  const std::string path = dir.File("sink.trace");
  {
    // The inner scope ends the sink before the last size check, as its destructor is what writes
    // the final byte.
    TraceFileSink sink(std::fopen(path.c_str(), "ab"));
    sink.Write(std::string(65535, 'a'));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    sink.Write("b");
    EXPECT_EQ(std::filesystem::file_size(path), 65536u);
    sink.Write("c");
    EXPECT_EQ(std::filesystem::file_size(path), 65536u);
    sink.Flush();
    EXPECT_EQ(std::filesystem::file_size(path), 65537u);
    sink.Write("d");
  }
  EXPECT_EQ(std::filesystem::file_size(path), 65538u) << "closing writes what is held";
}

}  // namespace
