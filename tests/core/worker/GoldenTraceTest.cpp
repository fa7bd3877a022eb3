// Whole units on the virtual clock, each written down as a wire trace and held against a
// golden file in tests/core/worker/golden/sequence/. Between them the situations reach every wait,
// timeout and count of tries of the update sequence, so that changing one of them fails a
// case here, showing the first line that differs.
//
// A change made on purpose is taken over by running the program with KAV_RENEW_GOLDEN=1
// (e.g. `KAV_RENEW_GOLDEN=1 build/bin/golden_trace_tests`): it rewrites the golden files in
// the source tree, whose diff is then read and committed with the change.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "UpdateModeCode.h"
#include "core/serial/WireTrace.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "tests/support/CaseName.h"
#include "tests/support/PlatformDoubles.h"
#include "tests/support/SimulatedLine.h"

namespace {

const std::filesystem::path GoldenDir = std::filesystem::path(KAV_GOLDEN_DIR) / "sequence";

// The window, written into the trace: where each status line and percentage fell.
class TracedForm final : public TMainForm {
 public:
  explicit TracedForm(WireTrace& trace) : trace_(trace) {}
  void SetProgressCaption(const std::string& text) override { trace_.Note("status: " + text); }
  void SetProgressPosition(std::int32_t percent) override {
    trace_.Note("progress: " + std::to_string(percent));
  }
  void ClickNextButton() override { ++nextClicks; }
  int nextClicks = 0;

 private:
  WireTrace& trace_;
};

// A port whose reads give up after `readMs`, however long they were set to wait: each
// deadline of the link then shows in how many reads it takes.
class ShortReadPort final : public ForwardingPlatform {
 public:
  ShortReadPort(os::SerialPlatform& inner, std::uint32_t readMs)
      : ForwardingPlatform(inner), readMs_(readMs) {}

  bool SetTimeouts(os::PortHandle port, const os::PortTimeouts& timeouts) override {
    os::PortTimeouts shortened = timeouts;
    shortened.ReadTotalTimeoutConstant = std::min(timeouts.ReadTotalTimeoutConstant, readMs_);
    return ForwardingPlatform::SetTimeouts(port, shortened);
  }

 private:
  std::uint32_t readMs_;
};

// The update-mode code is a build setting that is never to be written down: every byte of
// it sent to the device shows as "X" (0x58), also when the line took only part of it, which
// also keeps the files right for a build with another code.
std::string MaskUpdateModeCode(const std::string& trace) {
  // A byte row: the time column, two spaces, '>', then " HH" per byte and the ASCII column.
  constexpr std::size_t Direction = 12;
  constexpr std::size_t Ascii = Direction + 1 + 3 * TraceBytesPerLine + 2;
  struct Place {
    std::size_t hex;
    std::size_t ascii;
  };
  std::vector<Place> places;
  std::string sent;
  std::size_t lineStart = 0;
  while (lineStart < trace.size()) {
    const std::size_t lineEnd = std::min(trace.find('\n', lineStart), trace.size());
    if (lineEnd - lineStart > Ascii && trace[lineStart + Direction] == '>') {
      for (std::size_t i = 0; i < lineEnd - lineStart - Ascii; ++i) {
        const std::size_t hex = lineStart + Direction + 2 + 3 * i;
        places.push_back({hex, lineStart + Ascii + i});
        sent += static_cast<char>(std::stoi(trace.substr(hex, 2), nullptr, 16));
      }
    }
    lineStart = lineEnd + 1;
  }
  // Nothing else sent is four capital letters that begin the code.
  constexpr std::size_t Shortest = 4;
  const std::string code = std::string(UpdateModeCode) + '\r';
  std::string masked = trace;
  for (std::size_t at = 0; at < sent.size(); ++at) {
    std::size_t length = 0;
    while (length < code.size() && at + length < sent.size() && sent[at + length] == code[length]) {
      ++length;
    }
    if (length < Shortest) continue;
    // The CR stays as it is.
    for (std::size_t i = at; i < at + std::min(length, code.size() - 1); ++i) {
      masked.replace(places[i].hex, 2, "58");
      masked[places[i].ascii] = 'X';
    }
    at += length - 1;
  }
  return masked;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Where two traces part, with a few lines of what came before and of both sides after.
std::string FirstDifference(const std::vector<std::string>& golden,
                            const std::vector<std::string>& actual) {
  const auto [g, a] = std::mismatch(golden.begin(), golden.end(), actual.begin(), actual.end());
  if (g == golden.end() && a == actual.end()) return {};
  const auto at = static_cast<std::size_t>(g - golden.begin());
  constexpr std::size_t Before = 4;
  constexpr std::size_t After = 6;
  std::ostringstream out;
  out << "first difference at line " << at + 1 << " (golden file " << golden.size()
      << " lines, this run " << actual.size() << "):\n";
  for (std::size_t i = at - std::min(at, Before); i < at; ++i) out << "    " << golden[i] << '\n';
  for (std::size_t i = at; i < std::min(golden.size(), at + After); ++i) {
    out << "  - " << golden[i] << '\n';
  }
  for (std::size_t i = at; i < std::min(actual.size(), at + After); ++i) {
    out << "  + " << actual[i] << '\n';
  }
  out << "(- golden, + this run; if the change is meant, run with KAV_RENEW_GOLDEN=1 and "
         "commit the renewed file)";
  return out.str();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small normal image of `model` ending at the top of the flash: four blocks.
ImageFileLayout Normal(const std::string& model = "60") { return NormalImage(model, 1024); }

// A high-speed image whose last block is partly past its end: five blocks.
ImageFileLayout HighSpeed() {
  ImageFileLayout layout;
  layout.form = "60FIm";
  layout.baseHigh = 0x02;
  layout.length = 1100;
  return layout;
}

struct Situation {
  const char* name;
  void (*device)(sim::SimOptions&);
  ImageFileLayout image;
  // What the completion page reports: the error text, or empty for success.
  const char* error;
  // Reads of the port give up after this long (0: as the link sets them).
  std::uint32_t readMs = 0;
  // The line takes at most this many bytes a write (0: all of them).
  std::uint32_t writeLimit = 0;
};
void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

const char* const NotDetected = "KAVの検出に失敗しました";
const char* const OtherModel = "ファームウェアとKAVの種類が異なります";
const char* const NoBootloader = "ブートローダに接続できません";
const char* const NotWritten = "ファームウェアの書き込みに失敗しました";
const char* const NotRestarted = "KAVの再起動に失敗しました";

// Acknowledgements of a four-block unit, counted by the device: the erase's is 1, block n's
// write-buffer and write-flash are 2n and 2n + 1, the restart's is 10.
const Situation kSituations[] = {
    {"NormalUnit", [](sim::SimOptions&) {}, Normal(), ""},
    {"HighSpeedUnit", [](sim::SimOptions&) {}, HighSpeed(), ""},
    // Heard first at 57600 bit/s; refined by its revision; paused for after the restart.
    {"Model64At57600",
     [](sim::SimOptions& o) {
       o = sim::SimOptions::ForModel(64);
       o.appBaud = 57600;
     },
     Normal("64"), ""},
    // The long pause after the update-mode request, and the pause after the restart.
    {"Model70Unit", [](sim::SimOptions& o) { o = sim::SimOptions::ForModel(70); }, Normal("70"),
     ""},
    {"SilentDevice", [](sim::SimOptions& o) { o.silent = true; }, Normal(), NotDetected},
    {"FoundInBootloader", [](sim::SimOptions& o) { o.startInBootloader = true; }, Normal(), ""},
    // Left at 115200 bit/s by a failed high-speed run: brought back to 19200 first.
    {"FoundInBootloaderAtHighSpeed",
     [](sim::SimOptions& o) {
       o.startInBootloader = true;
       o.bootStartBaud = 115200;
     },
     Normal(), ""},
    {"WrongModel", [](sim::SimOptions& o) { o.versionLine = "KAV70 V1.00"; }, Normal(), OtherModel},
    {"WrongModelInBootloader",
     [](sim::SimOptions& o) {
       o.startInBootloader = true;
       o.bootModel = "70";
     },
     Normal(), OtherModel},
    {"RevisionError", [](sim::SimOptions& o) { o.revisionLine = "ERROR"; }, Normal(), NotDetected},
    {"NeverEntersBootloader", [](sim::SimOptions& o) { o.neverEntersBootloader = true; }, Normal(),
     NotDetected},
    {"SpeedSwitchIgnored", [](sim::SimOptions& o) { o.ignoreSpeedChange = true; }, HighSpeed(),
     NoBootloader},
    // The line dies at the first probe after the speed change (byte 76 from the host):
    // every pass of the search goes unanswered.
    {"BootloaderLostAfterSpeedSwitch", [](sim::SimOptions& o) { o.unplugAfterBytes = 76; },
     HighSpeed(), NoBootloader},
    {"EraseNeverAcknowledged",
     [](sim::SimOptions& o) { o.dropAcks = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }, Normal(),
     NotWritten},
    {"LostBlockAcknowledgement", [](sim::SimOptions& o) { o.dropAcks = {2}; }, Normal(), ""},
    {"CorruptBlockAcknowledgement", [](sim::SimOptions& o) { o.corruptAcks = {4}; }, Normal(), ""},
    {"BlockNeverAcknowledged",
     [](sim::SimOptions& o) { o.dropAcks = {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}; }, Normal(),
     NotWritten},
    {"LostFlashAcknowledgement", [](sim::SimOptions& o) { o.dropAcks = {5}; }, Normal(),
     NotWritten},
    // The device restarts but its acknowledgement is lost; the application then hears the
    // command's later tries as text.
    {"LostRestartAcknowledgement", [](sim::SimOptions& o) { o.dropAcks = {10}; }, Normal(), ""},
    // Both phases of the version read-back and the probe between them go unanswered.
    {"RestartNeverAnswered", [](sim::SimOptions& o) { o.appStartDelayMs = 200000; }, Normal(),
     NotRestarted},
    // On a port whose reads last 10 or 100 ms, the deadlines below the port's own read time
    // (the probe's, the read-back's, the search's) and the commands' show in reads.
    {"RestartNeverAnsweredShortReads", [](sim::SimOptions& o) { o.appStartDelayMs = 200000; },
     Normal(), NotRestarted, 10},
    {"BootloaderLostAfterSpeedSwitchShortReads",
     [](sim::SimOptions& o) { o.unplugAfterBytes = 76; }, HighSpeed(), NoBootloader, 10},
    {"LostBlockAcknowledgementShortReads", [](sim::SimOptions& o) { o.dropAcks = {2}; }, Normal(),
     "", 100},
    // Every short write lasts the port's write time, until the deadline of the update-mode
    // request's write has passed.
    {"LineTakesFourBytesAWrite", [](sim::SimOptions&) {}, Normal(), NotDetected, 0, 4},
};

class GoldenTraceTest : public SimulatedLineTest, public ::testing::WithParamInterface<Situation> {
 protected:
  GoldenTraceTest() {
    os::InstallPlatform(&trace);
    Form_Main = &tracedForm;
  }

  TextTraceSink sink;
  WireTrace trace{port, sink, [this] { return port.Now() * 1000; },
                  [] { return std::string("2024-05-01 10:00:00 UTC"); }};
  TracedForm tracedForm{trace};
  std::optional<ShortReadPort> shortReads;
};

TEST_P(GoldenTraceTest, WireMatchesGoldenFile) {
  const Situation& s = GetParam();
  sim::SimOptions options;
  s.device(options);
  UseDevice(options);
  LoadImage(s.image);
  if (s.readMs != 0) {
    shortReads.emplace(trace, s.readMs);
    os::InstallPlatform(&*shortReads);
  }
  if (s.writeLimit != 0) port.faults.writeLimit = s.writeLimit;

  // As kavflash begins each unit's run.
  trace.BeginRun("COM1");
  StartUpdate("COM1");
  ASSERT_TRUE(
      mainThread.RunUntil([&] { return tracedForm.nextClicks > 0 && CommThread->Finished(); },
                          std::chrono::seconds(60)));
  trace.Note(UpdateFailed ? "outcome: failed: " + ErrorText
                          : "outcome: updated to " + DeviceVersion);
  // A golden file renewed from a run that went the wrong way would hold the wrong way.
  EXPECT_EQ(UpdateFailed ? ErrorText : "", s.error);
  EXPECT_EQ(tracedForm.nextClicks, 1);

  const std::string actual = MaskUpdateModeCode(sink.Text());
  ASSERT_EQ(actual.find(std::string_view(UpdateModeCode).substr(0, 8)), std::string::npos)
      << "the update-mode code shows in the trace";
  const std::filesystem::path golden = GoldenDir / (std::string(s.name) + ".trace");
  const char* renew = std::getenv("KAV_RENEW_GOLDEN");
  if (renew != nullptr && std::string(renew) == "1") {
    std::filesystem::create_directories(GoldenDir);
    std::ofstream(golden, std::ios::binary) << actual;
    std::cout << "renewed " << golden.string() << '\n';
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(golden))
      << golden.string() << " is missing; run with KAV_RENEW_GOLDEN=1 to write it";
  const std::string difference = FirstDifference(SplitLines(ReadFile(golden)), SplitLines(actual));
  if (!difference.empty()) ADD_FAILURE() << golden.string() << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(Situations, GoldenTraceTest, ::testing::ValuesIn(kSituations), CaseName());

TEST(GoldenTraceFiles, EachBelongsToASituation) {
  std::set<std::string> names;
  for (const Situation& s : kSituations) names.insert(std::string(s.name) + ".trace");
  // A missing folder is told by every situation's own case.
  if (!std::filesystem::exists(GoldenDir)) return;
  for (const auto& entry : std::filesystem::directory_iterator(GoldenDir)) {
    EXPECT_TRUE(names.contains(entry.path().filename().string()))
        << entry.path().string() << " is held against no situation";
  }
}

}  // namespace
