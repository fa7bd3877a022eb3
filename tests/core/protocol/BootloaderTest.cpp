#include <numeric>

#include "core/protocol/Bootloader.h"
#include "core/protocol/Decoding.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "tests/support/CaseName.h"
#include "tests/support/SimulatedLine.h"

namespace {

using testsupport::PortCallKind;
using Frame = std::vector<std::uint8_t>;

TEST(BlockChecksum, MakesTheBlockSumToZero) {
  struct Case {
    const char* name;
    std::function<std::uint8_t(int)> byte;
    std::uint8_t checksum;
  };
  const Case cases[] = {
      {"zeros", [](int) { return 0; }, 0x00},
      {"ones", [](int) { return 0xFF; }, 0x00},
      {"first one", [](int i) { return i == 0 ? 1 : 0; }, 0xFF},
      {"counting", [](int i) { return i; }, 0x80},
      {"0x12 0x34", [](int i) { return i == 0   ? 0x12
                                       : i == 1 ? 0x34
                                                : 0; }, 0xBA},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 256> block{};
    for (int i = 0; i < 256; ++i) block[i] = c.byte(i);
    EXPECT_EQ(BlockChecksum(block.data()), c.checksum) << c.name;
  }
}

class BootloaderTest : public SimulatedLineTest {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    options.startInBootloader = true;
    Configure(options);
    UseDevice(options);
    OpenPort();
  }
  virtual void Configure(sim::SimOptions&) {}

  static constexpr std::uint32_t ImageSeed = 7;

  // A high-speed image (any length) at base 0x10000, programmed at 19200 bit/s.
  void LoadHighSpeedImage(std::uint32_t length) {
    ImageFileLayout layout;
    layout.form = "60FIm";
    layout.baseHigh = 0x01;
    layout.length = length;
    layout.seed = ImageSeed;
    LoadImage(layout);
  }
  bool Program() {
    return OnWorker([](TComm& comm) {
      comm.FBootBaudRate = 19200;
      return comm.ProgramImage();
    });
  }

  // The bytes written, cut into frames by the length each command has.
  std::vector<Frame> Frames() const {
    const std::string wire = Wire();
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + 3 <= wire.size();) {
      if (wire[at] != 0x03) {
        ++at;
        continue;
      }
      const std::string command = wire.substr(at + 1, 2);
      const std::size_t length = command == "WB"   ? 260
                                 : command == "WF" ? 7
                                 : command == "SC" ? 4
                                                   : 3;
      frames.emplace_back(
          wire.begin() + static_cast<std::ptrdiff_t>(at),
          wire.begin() + static_cast<std::ptrdiff_t>(std::min(at + length, wire.size())));
      at += length;
    }
    return frames;
  }
};

TEST_F(BootloaderTest, FixedFramesGoOutByteForByte) {
  ImageBaseAddress = 0x20000;
  ImageData[0] = 0x12;
  ImageData[1] = 0x34;
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.BootWriteBuffer(0); }));
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.BootWriteFlash(0x1300); }));
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.BootSetSpeed(3); }));

  const std::vector<Frame> frames = Frames();
  ASSERT_EQ(frames.size(), 3u);
  ASSERT_EQ(frames[0].size(), 260u);
  EXPECT_EQ(Frame(frames[0].begin(), frames[0].begin() + 5), (Frame{0x03, 'W', 'B', 0x12, 0x34}));
  EXPECT_EQ(frames[0].back(), 0xBA);
  EXPECT_EQ(frames[1], (Frame{0x03, 'W', 'F', 0x00, 0x13, 0x02, 0x00}));
  EXPECT_EQ(frames[2], (Frame{0x03, 0x53, 0x43, 0x33}));
}

TEST_F(BootloaderTest, WriteBufferGoesOutInThreeWritesOfEightBytePieces) {
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.BootWriteBuffer(0); }));
  std::vector<std::size_t> sizes;
  for (const Frame& write : Writes()) sizes.push_back(write.size());
  std::vector<std::size_t> expected{3};
  expected.insert(expected.end(), 32, 8);
  expected.push_back(1);
  EXPECT_EQ(sizes, expected);
}

TEST_F(BootloaderTest, EraseSendsItsFrameWithoutPurging) {
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.BootErase(); }));
  EXPECT_EQ(Count(PortCallKind::Purge), 0u);
  EXPECT_EQ(Writes(), (std::vector<Frame>{{0x03, 'E', 'F'}}));
  EXPECT_EQ(Device().Counters().erases, 1u);
}

struct ProgramCase {
  const char* name;
  std::uint32_t length;
  std::vector<std::int32_t> progress;
};
// Listed by name, not as bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class ProgramTable : public BootloaderTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramTable, SendsWholeBlocksAndReportsTheShareSent) {
  const ProgramCase& c = GetParam();
  LoadHighSpeedImage(c.length);
  // Bytes a longer image left beyond this one's end go out in the last block.
  for (std::uint32_t i = c.length; i < c.length + 256; ++i) ImageData[i] = 0xA5;

  EXPECT_TRUE(Program());
  EXPECT_EQ(form.progress, c.progress);
  const std::uint32_t blocks = (c.length + 255) / 256;
  EXPECT_EQ(Device().Counters().blocksWritten, blocks);
  for (std::uint32_t i = 0; i < blocks * 256; ++i) {
    const std::uint8_t expected = i < c.length ? ImageBodyByte(ImageSeed, i) : 0xA5;
    ASSERT_EQ(Device().Flash().At(0x10000 + i), expected) << "flash byte " << i;
  }
}

const ProgramCase kPrograms[] = {
    {"Smallest", 1024, {0, 25, 50, 75, 100}},
    {"OddLength", 1100, {0, 23, 46, 69, 93, 100}},
};
INSTANTIATE_TEST_SUITE_P(Images, ProgramTable, ::testing::ValuesIn(kPrograms), CaseName());

TEST_F(BootloaderTest, EmptyImageErasesAndReportsFullProgress) {
  ImageLength = 0;
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.ProgramImage(); }));
  EXPECT_EQ(form.progress, (std::vector<std::int32_t>{100}));
  EXPECT_EQ(Device().Counters().erases, 1u);
  EXPECT_EQ(Device().Counters().blocksWritten, 0u);
}

TEST_F(BootloaderTest, LargestNormalImageProgramsTheWholeFlash) {
  LoadImage(NormalImage("60", 1024000));
  EXPECT_TRUE(OnWorker([](TComm& comm) { return comm.ProgramImage(); }));
  EXPECT_TRUE(Device().FlashMatches(dir.File("image.kav"), nullptr));
  EXPECT_EQ(form.progress.size(), 4001u);
  EXPECT_EQ(form.progress.back(), 100);
}

// Acknowledgement numbers: 1 is the erase, then two per block (write buffer, write flash).
struct LostAckCase {
  const char* name;
  bool corrupt;
  std::uint32_t ack;
  bool programmed;
  std::vector<std::string> statuses;
  std::size_t writeBufferFrames;
};
// Listed by name, not as bytes.
void PrintTo(const LostAckCase& c, std::ostream* os) { *os << c.name; }

class LostAckTable : public BootloaderTest, public ::testing::WithParamInterface<LostAckCase> {
 protected:
  void Configure(sim::SimOptions& options) override {
    (GetParam().corrupt ? options.corruptAcks : options.dropAcks).insert(GetParam().ack);
  }
};

TEST_P(LostAckTable, WriteBufferIsSentAgainWholeWriteFlashNever) {
  const LostAckCase& c = GetParam();
  LoadHighSpeedImage(1024);

  EXPECT_EQ(Program(), c.programmed);
  EXPECT_EQ(form.statuses, c.statuses);

  std::vector<Frame> writeBuffers;
  for (const Frame& frame : Frames()) {
    if (frame.size() > 2 && frame[1] == 'W' && frame[2] == 'B') writeBuffers.push_back(frame);
  }
  ASSERT_EQ(writeBuffers.size(), c.writeBufferFrames);
  if (c.programmed) {
    EXPECT_EQ(writeBuffers[1], writeBuffers[0]) << "the same block again";
  }
  // One purge before each write buffer and each write flash; none before the erase.
  const std::size_t writeFlashes = Frames().size() - 1 - writeBuffers.size();
  EXPECT_EQ(Count(PortCallKind::Purge), writeBuffers.size() + writeFlashes);
}

const LostAckCase kLostAcks[] = {
    {"WriteBufferAckDropped", false, 2, true, {}, 5},
    {"WriteBufferAckCorrupted", true, 2, true, {}, 5},
    {"WriteFlashAckDropped", false, 3, false, {"2"}, 1},
    {"WriteFlashAckCorrupted", true, 3, false, {"2"}, 1},
};
INSTANTIATE_TEST_SUITE_P(Acks, LostAckTable, ::testing::ValuesIn(kLostAcks), CaseName());

TEST_F(BootloaderTest, TenUnacknowledgedWriteBuffersFailTheBlock) {
  sim::SimOptions options;
  options.startInBootloader = true;
  for (std::uint32_t ack = 2; ack <= 11; ++ack) options.dropAcks.insert(ack);
  UseDevice(options);
  LoadHighSpeedImage(1024);

  EXPECT_FALSE(Program());
  EXPECT_EQ(form.statuses, std::vector<std::string>{"1"});
  EXPECT_EQ(form.progress, std::vector<std::int32_t>{0});
}

TEST(StatusMeaning, OnlyTheBareDigitsOfAFailedBlockNeedOne) {
  struct Case {
    const char* text;
    bool gone;
    bool cancelled;
    std::string_view meaning;
  };
  const Case cases[] = {
      {"1", false, false, "block not acknowledged"},
      {"2", false, false, "flash write not acknowledged"},
      {"1", true, false, "the serial adapter was disconnected"},
      {"2", true, true, "the serial adapter was disconnected"},
      {"1", false, true, "cancelled"},
      {"2", false, true, "cancelled"},
      {"", false, false, ""},
      {"0", false, false, ""},
      {"3", false, false, ""},
      {"12", false, false, ""},
      {"1 ", false, false, ""},
      {"KAV60にファームウェアを書き込み中です...", true, true, ""},
  };
  for (const Case& c : cases) {
    ComDeviceGone = c.gone;
    AbortRequested = c.cancelled;
    EXPECT_EQ(StatusMeaning(c.text), c.meaning) << c.text << " " << c.gone << c.cancelled;
  }
  ComDeviceGone = false;
  AbortRequested = false;
}

// A device that never answers: each command goes out as often as its rule allows, with
// its purges.
struct TriesCase {
  const char* name;
  std::function<bool(TComm&)> command;
  std::string head;
  std::size_t frames;
  std::size_t purges;
};
// Listed by name, not as bytes.
void PrintTo(const TriesCase& c, std::ostream* os) { *os << c.name; }

class TriesTable : public BootloaderTest, public ::testing::WithParamInterface<TriesCase> {
 protected:
  void Configure(sim::SimOptions& options) override { options.silent = true; }
};

TEST_P(TriesTable, UnansweredCommandIsTriedByItsRule) {
  const TriesCase& c = GetParam();
  EXPECT_FALSE(OnWorker(c.command));
  const std::vector<Frame> frames = Frames();
  EXPECT_EQ(frames.size(), c.frames);
  for (const Frame& frame : frames) {
    EXPECT_EQ(std::string(frame.begin() + 1, frame.begin() + 3), c.head);
  }
  EXPECT_EQ(Count(PortCallKind::Purge), c.purges);
}

const TriesCase kTries[] = {
    {"Erase", [](TComm& comm) { return comm.BootErase(); }, "EF", 10, 0},
    {"Restart", [](TComm& comm) { return comm.BootRestart(); }, "RE", 10, 10},
    {"SetSpeed", [](TComm& comm) { return comm.BootSetSpeed(3); }, "SC", 10, 10},
    {"WriteBuffer", [](TComm& comm) { return comm.BootWriteBuffer(0); }, "WB", 10, 10},
    {"WriteFlash", [](TComm& comm) { return comm.BootWriteFlash(0); }, "WF", 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Commands, TriesTable, ::testing::ValuesIn(kTries), CaseName());

TEST_F(BootloaderTest, UnpurgedStaleBytesShiftEveryEraseReply) {
  // A probe reply of nine bytes waits in the receive queue when the erase goes out, so
  // each try reads on from where the last stopped and never lines up with an ack.
  const std::uint8_t cr = '\r';
  ComWrite(&cr, 1);
  port.ClearCalls();
  EXPECT_FALSE(OnWorker([](TComm& comm) { return comm.BootErase(); }));
  EXPECT_EQ(Writes().size(), 10u);
  EXPECT_EQ(Count(PortCallKind::Purge), 0u);
}

TEST_F(BootloaderTest, CancelStopsProgrammingAtTheNextFrame) {
  LoadHighSpeedImage(4096);
  // The operator cancels when the bar shows 50 %.
  struct CancellingForm : RecordingForm {
    void SetProgressPosition(std::int32_t percent) override {
      RecordingForm::SetProgressPosition(percent);
      if (percent >= 50) AbortRequested = true;
    }
  } cancelling;
  Form_Main = &cancelling;

  EXPECT_FALSE(Program());
  EXPECT_EQ(cancelling.progress.size(), 9u);
  EXPECT_EQ(cancelling.progress.back(), 50);
  EXPECT_EQ(cancelling.statuses, std::vector<std::string>{"1"});
  EXPECT_EQ(Device().Counters().blocksWritten, 8u) << "no frame after the cancel";
}

// The device, with the operator's Cancel pressed the moment the host has put `cancelAt`
// bytes on the line.
class CancelAfterBytes : public testsupport::FakePeer {
 public:
  CancelAfterBytes(testsupport::FakePeer& device, std::size_t cancelAt)
      : device_(device), left_(cancelAt) {}

  void Receive(std::uint64_t now, std::span<const std::uint8_t> bytes,
               std::uint32_t hostBaud) override {
    device_.Receive(now, bytes, hostBaud);
    left_ -= std::min(left_, bytes.size());
    if (left_ == 0) AbortRequested = true;
  }
  void Break(std::uint64_t now, bool on) override { device_.Break(now, on); }
  std::optional<std::uint64_t> NextSendTime(std::uint64_t now) override {
    return device_.NextSendTime(now);
  }
  void TakeSent(std::uint64_t now, std::vector<testsupport::SentByte>& out,
                std::uint32_t hostBaud) override {
    device_.TakeSent(now, out, hostBaud);
  }

 private:
  testsupport::FakePeer& device_;
  std::size_t left_;
};

TEST_F(BootloaderTest, CancelInsideAFrameStopsAfterTheCurrentPiece) {
  LoadHighSpeedImage(4096);
  // The erase, two whole blocks, then the head and five pieces of the third block.
  const std::size_t cancelAt = 3 + 2 * (260 + 7) + 3 + 5 * 8;
  CancelAfterBytes cancelling(Device(), cancelAt);
  port.AttachPeer(&cancelling);

  EXPECT_FALSE(Program());
  EXPECT_EQ(Wire().size(), cancelAt) << "not one byte after the piece in progress";
  EXPECT_EQ(form.statuses, std::vector<std::string>{"1"});
  EXPECT_EQ(Device().Counters().blocksWritten, 2u);
}

}  // namespace
