// A whole update on the simulated device, traced: what a technician reads when a unit
// misbehaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/serial/WireTrace.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "tests/support/PlatformDoubles.h"
#include "tests/support/SimulatedLine.h"

namespace {

class TracedUpdateTest : public SimulatedLineTest {
 protected:
  TracedUpdateTest() {
    os::InstallPlatform(&trace);
    form.onStatus = [this](const std::string& text) { trace.Note("status: " + text); };
  }

  void RunUpdate() {
    StartUpdate("COM1");
    ASSERT_TRUE(mainThread.RunUntil([&] { return form.nextClicks > 0 && CommThread->Finished(); },
                                    std::chrono::seconds(60)));
  }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(sink.Text());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  TextTraceSink sink;
  WireTrace trace{port, sink, [this] { return port.Now() * 1000; },
                  [] { return std::string("2024-05-01 10:00:00 UTC"); }};
};

TEST_F(TracedUpdateTest, ALostAcknowledgementShowsAsSilenceAfterTheBlock) {
  sim::SimOptions options;
  // The first is the erase's; the second answers the first block.
  options.dropAcks = {2};
  UseDevice(options);
  LoadImage(NormalImage("60", 4096));
  RunUpdate();
  EXPECT_FALSE(UpdateFailed) << ErrorText;

  const std::vector<std::string> lines = Lines();
  const auto stage = std::find(lines.begin(), lines.end(),
                               "  11700000  status: KAV60にファームウェアを書き込み中です...");
  ASSERT_NE(stage, lines.end());
  EXPECT_EQ(stage[1], "  11700000  > 03 45 46                                         .EF");
  EXPECT_EQ(stage[2], "  11700000  < 2A 4F 4B 0D                                      *OK.");
  EXPECT_EQ(stage[3], "  11700000  purge");
  // The frame and its block: 260 bytes, 16 full lines and 4 bytes.
  const auto frame = stage + 4;
  EXPECT_TRUE(frame[0].starts_with("  11700000  > 03 57 42 ")) << frame[0];
  for (int i = 1; i <= 16; ++i) EXPECT_TRUE(frame[i].starts_with("            > ")) << frame[i];
  EXPECT_EQ(frame[16].size(), std::string("            > ").size() + 16 * 3 + 1 + 4);
  // The port's read timeout runs out five times within the 5 s deadline of the read.
  EXPECT_EQ(
      std::vector<std::string>(frame + 17, frame + 23),
      (std::vector<std::string>{
          "  12700000  read: nothing within 1000 ms", "  13700000  read: nothing within 1000 ms",
          "  14700000  read: nothing within 1000 ms", "  15700000  read: nothing within 1000 ms",
          "  16700000  read: nothing within 1000 ms", "  16700000  purge"}));
  // The same frame again, and this time its acknowledgement.
  const auto resent = frame + 23;
  EXPECT_EQ(resent[0], "  16700000" + frame[0].substr(10));
  EXPECT_EQ(std::vector<std::string>(resent + 1, resent + 17),
            std::vector<std::string>(frame + 1, frame + 17));
  EXPECT_EQ(resent[17], "  16700000  < 2A 4F 4B 0D                                      *OK.");
  EXPECT_EQ(lines.back(), "  17250000  close");
}

}  // namespace
