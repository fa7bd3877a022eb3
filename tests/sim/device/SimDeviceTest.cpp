/*
 * Drives a simulated device over a simulated serial line, on a clock that the test moves, and
 * checks its answers, their timing and speed, and what its flash and counters hold. A device test
 * fills in SimOptions, hands them to a SimTestHost and then sends with Send or Ask and lets time
 * pass with Wait or Listen. The device goes from application to bootloader and back, with a deaf
 * delay in between, and may change speed on the way; the test must then set host.baud to match, or
 * both sides hear garbage.
 */
#include "sim/device/SimDevice.h"

#include <gtest/gtest.h>

#include "UpdateModeCode.h"
#include "tests/sim/device/SimTestHost.h"

using sim::SimMode;
using sim::SimOptions;

namespace {

const std::string UpdateModeRequest = std::string(UpdateModeCode) + "\r";

// Changes only the starting mode, so the faults and delays a test has already set are kept.
SimOptions InBootloader(SimOptions options = {}) {
  options.startInBootloader = true;
  return options;
}

// 256 bytes that include the frame start 0x03 and CR, which must count as data.
std::string Block(int seed) {
  // Holds each byte value exactly once, starting at the seed, so blocks of different seeds differ
  // at every offset and cannot be taken for one another.
  std::string block;
  for (int i = 0; i < 256; ++i) block += static_cast<char>((i + seed) & 0xFF);
  return block;
}

void ExpectFlashHolds(const sim::SimDevice& device, std::uint32_t address,
                      const std::string& block) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Stops at the first wrong byte instead of reporting up to 256. The cast is needed because
    // char may be signed: 0xFF would otherwise compare as -1.
    ASSERT_EQ(device.Flash().At(address + static_cast<std::uint32_t>(i)),
              static_cast<std::uint8_t>(block[i]))
        << "at offset " << i;
  }
}

TEST(SimApplication, AnswersEachRequest) {
  SimOptions noRevision;
  noRevision.revisionLine = "ERROR";
  SimOptions otherModel;
  otherModel.versionLine = "KAV70 V1.00";
  struct Case {
    const char* name;
    SimOptions options;
    std::string request;
    std::string reply;
  };
  // An empty reply means that the device must stay silent. The code for update mode counts only
  // when it is the whole request: with a letter before it or its last one missing it is just an
  // unknown request.
  const Case cases[] = {
      {"lone CR", {}, "\r", "OK\r"},
      {"version", {}, "VERSION\r", "KAV60 V1.00\r"},
      {"revision", {}, "REVISION\r", "2.50\r"},
      {"no revision", noRevision, "REVISION\r", "ERROR\r"},
      {"other model", otherModel, "VERSION\r", "KAV70 V1.00\r"},
      {"lower case", {}, "version\r", ""},
      {"unknown", {}, "HELLO\r", ""},
      {"LF ends nothing", {}, "VERSION\n", ""},
      {"no CR yet", {}, "VERSION", ""},
      {"overlong", {}, std::string(100, 'A') + "\r", ""},
      {"code with a prefix", {}, "X" + UpdateModeRequest, ""},
      {"code without its last letter", {}, UpdateModeRequest.substr(0, 38) + "\r", ""},
  };
  for (const Case& c : cases) {
    SimTestHost host(c.options);
    EXPECT_EQ(host.Ask(c.request), c.reply) << c.name;
    // Waits long enough for a delayed restart to show, so that the mode checked next is the one
    // the device stays in.
    host.Listen(10s);
    EXPECT_EQ(host.device.Mode(), SimMode::Application) << c.name;
  }
}

TEST(SimApplication, AnswersRequestsInTurnAtItsOwnSpeed) {
  SimOptions options;
  options.appBaud = 57600;
  SimTestHost host(options);
  host.baud = 57600;
  EXPECT_EQ(host.Ask("VERSION\rREVISION\r\r"), "KAV60 V1.00\r2.50\rOK\r");
  // A request without its CR is kept from one call to the next, and "VER" and "SION" make up one.
  EXPECT_EQ(host.Ask("VER"), "");
  EXPECT_EQ(host.Ask("SION\r"), "KAV60 V1.00\r");
}

TEST(SimApplication, UpdateModeRequestRestartsIntoTheBootloaderAfterItsDelay) {
  SimOptions options;
  options.appBaud = 57600;
  options.bootEntryDelayMs = 300;
  SimTestHost host(options);
  host.baud = 57600;
  EXPECT_EQ(host.Ask(UpdateModeRequest), "");
  EXPECT_EQ(host.device.Mode(), SimMode::EnteringBootloader);
  EXPECT_EQ(host.device.Counters().updateModeRequests, 1u);

  // Deaf at either speed until the bootloader runs.
  host.Wait(299ms);
  // One millisecond before the 300 are over. What is sent now must be lost, not kept for the
  // bootloader to answer later.
  EXPECT_EQ(host.Ask("\r"), "");
  host.baud = 19200;
  EXPECT_EQ(host.Ask("\r"), "");

  host.Wait(1ms);
  // The host is already at 19200, the bootloader's speed, and not at the application's 57600.
  EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r");
  EXPECT_EQ(host.device.Mode(), SimMode::Bootloader);
  EXPECT_EQ(host.device.Baud(), 19200u);
  EXPECT_EQ(host.device.Counters().bootloaderEntries, 1u);
}

TEST(SimBootloader, AnswersAProbeWithItsModel) {
  SimOptions otherChars = InBootloader();
  otherChars.bootModel = "A5";
  SimOptions noModel = InBootloader();
  noModel.bootErr = true;
  struct Case {
    SimOptions options;
    std::string reply;
  };
  // The reply ends in the two characters of bootModel, or in RR when there is no model to tell.
  // Model 100 answers A0, because its tens, 10, are written as a letter.
  const Case cases[] = {
      {InBootloader(), "*BOOTE60\r"},
      {otherChars, "*BOOTEA5\r"},
      {noModel, "*BOOTERR\r"},
      {InBootloader(SimOptions::ForModel(100)), "*BOOTEA0\r"},
  };
  for (const Case& c : cases) {
    SimTestHost host(c.options);
    EXPECT_EQ(host.Ask("\r"), c.reply);
  }
}

TEST(SimBootloader, WritesTheKeptBlockToFlashAtTheAddress) {
  SimTestHost host(InBootloader());
  const std::string block = Block(0);
  // Writing takes two steps: the first frame only puts the block into the device's buffer, and the
  // second names the address it goes to.
  EXPECT_EQ(host.Ask(WriteBufferFrame(block)), Ack);
  EXPECT_EQ(host.Ask(WriteFlashFrame(0x021300)), Ack);
  ExpectFlashHolds(host.device, 0x021300, block);
  // The block covers 0x021300 to 0x0213FF. The bytes on either side must still read 0xFF, as
  // erased flash does.
  EXPECT_EQ(host.device.Flash().At(0x0212FF), 0xFF);
  EXPECT_EQ(host.device.Flash().At(0x021400), 0xFF);
  EXPECT_EQ(host.device.Counters().buffersAccepted, 1u);
  EXPECT_EQ(host.device.Counters().blocksWritten, 1u);

  EXPECT_EQ(host.Ask(Frame("EF")), Ack);
  EXPECT_EQ(host.device.Flash().At(0x021300), 0xFF);
  EXPECT_EQ(host.device.Counters().erases, 1u);
}

TEST(SimBootloader, RefusesABlockWithAWrongChecksumAndKeepsTheOldOne) {
  SimTestHost host(InBootloader());
  const std::string kept = Block(7);
  EXPECT_EQ(host.Ask(WriteBufferFrame(kept)), Ack);
  // The checksum is off by one either way, then by its top bit alone. A refused frame gets no
  // answer, so a host learns of it only by waiting in vain.
  for (const int error : {1, -1, 0x80}) {
    EXPECT_EQ(host.Ask(WriteBufferFrame(Block(99), error)), "") << error;
  }
  EXPECT_EQ(host.device.Counters().buffersRefused, 3u);
  // Writes whatever the buffer holds now. Finding Block(7) in flash shows that the three refused
  // blocks did not overwrite it.
  EXPECT_EQ(host.Ask(WriteFlashFrame(0)), Ack);
  ExpectFlashHolds(host.device, 0, kept);
  // A block of zeros has the checksum zero.
  EXPECT_EQ(host.Ask(WriteBufferFrame(std::string(256, '\0'))), Ack);
}

TEST(SimBootloader, RefusesAWriteReachingPastTheFlash) {
  SimTestHost host(InBootloader());
  EXPECT_EQ(host.Ask(WriteBufferFrame(Block(1))), Ack);
  // 256 bytes from 0xFFFF01 would end one byte past the flash, whose last address is 0xFFFFFF;
  // from 0xFFFF00 they just fit. The buffer outlives both refusals, since the last write needs no
  // new block.
  EXPECT_EQ(host.Ask(WriteFlashFrame(0xFFFF01)), "");
  EXPECT_EQ(host.Ask(WriteFlashFrame(0x01000000)), "");
  EXPECT_EQ(host.Ask(WriteFlashFrame(0xFFFF00)), Ack);
  ExpectFlashHolds(host.device, 0xFFFF00, Block(1));
}

TEST(SimBootloader, SwitchesSpeedAfterAcknowledgingAtTheOldOne) {
  for (std::size_t index = 0; index < sim::SpeedTable.size(); ++index) {
    SimTestHost host(InBootloader());
    host.Send(Frame("SC", std::string(1, static_cast<char>('0' + index))));
    std::vector<testsupport::SentByte> sent;
    host.device.TakeSent(host.now, sent, 19200);
    ASSERT_EQ(sent.size(), 4u);
    // The acknowledgement still goes out at the old speed, so the host must read all of it before
    // it changes its own.
    for (const testsupport::SentByte& byte : sent) EXPECT_EQ(byte.baud, 19200u) << index;

    host.baud = sim::SpeedTable[index];
    EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r") << index;
    // Index 0 is the speed the device already had, so only for the others can it be deaf at 19200.
    if (index != 0) {
      host.baud = 19200;
      EXPECT_EQ(host.Ask("\r"), "") << index;
    }
  }
}

TEST(SimBootloader, RefusesASpeedIndexOutsideTheTable) {
  SimTestHost host(InBootloader());
  EXPECT_EQ(host.Ask(Frame("SC", "6")), "");
  // '/' is the character just before '0' and would make the index -1, while '6' lies past the
  // other end of the table.
  EXPECT_EQ(host.Ask(Frame("SC", "/")), "");
  EXPECT_EQ(host.device.Baud(), 19200u);
  EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r");
}

TEST(SimBootloader, RestartStartsTheApplicationWithItsNewVersion) {
  SimOptions options = InBootloader();
  options.appBaud = 38400;
  options.appStartDelayMs = 500;
  SimTestHost host(options);
  EXPECT_EQ(host.Ask(Frame("RE")), Ack);
  EXPECT_EQ(host.device.Mode(), SimMode::StartingApplication);

  host.baud = 38400;
  host.Wait(499ms);
  EXPECT_EQ(host.Ask("\r"), "");
  host.Wait(1ms);
  EXPECT_EQ(host.Ask("\r"), "OK\r");
  // The restart alone brings the new version: nothing was erased or written in this test.
  EXPECT_EQ(host.Ask("VERSION\r"), "KAV60 V2.00\r");
  EXPECT_EQ(host.device.Counters().applicationStarts, 1u);
}

TEST(SimBootloader, FramesInPiecesWorkAsWhole) {
  const std::string block = Block(3);
  const std::string session = Frame("EF") + WriteBufferFrame(block) + WriteFlashFrame(0x000100);
  // EF is a frame of 3 bytes, so a piece of 8 holds all of it and the beginning of the next frame.
  // Bytes left over after a frame must therefore be kept.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{8}, session.size()}) {
    SimTestHost host(InBootloader());
    std::string heard;
    for (std::size_t at = 0; at < session.size(); at += piece) {
      host.Send(session.substr(at, piece));
      // The pause stays far below the 500 ms after which a half-received frame is dropped. Answers
      // are gathered as they come, whichever piece completed the frame.
      heard += host.Listen(1ms);
    }
    EXPECT_EQ(heard, Ack + Ack + Ack) << piece;
    ExpectFlashHolds(host.device, 0x100, block);
  }
}

TEST(SimBootloader, IgnoresBytesBetweenFrames) {
  const std::string noise[] = {
      "xyz",  // not a frame start
      std::string("\x03"
                  "e"),  // head not in capitals
      std::string("\x03"
                  "XX"),  // unknown command
      std::string("\n\0\xFF", 3),
  };
  for (const std::string& before : noise) {
    SimTestHost host(InBootloader());
    EXPECT_EQ(host.Ask(before + Frame("EF")), Ack);
    // Exactly one erase: the noise was not taken for a command, and it did not swallow the start
    // of the real one.
    EXPECT_EQ(host.device.Counters().erases, 1u);
  }
  // A broken head gives up the frame; the CR that broke it is a probe.
  SimTestHost host(InBootloader());
  EXPECT_EQ(host.Ask("\x03\r"), "*BOOTE60\r");
}

TEST(SimBootloader, DropsAFrameWhoseNextByteIsLate) {
  const std::string frame = WriteBufferFrame(Block(5));
  // A gap of exactly 500 ms is still in time; one microsecond more is late.
  for (const std::chrono::microseconds gap : {std::chrono::microseconds(500ms), 500001us}) {
    SimTestHost host(InBootloader());
    host.Send(frame.substr(0, 100));
    host.Wait(gap);
    const bool dropped = gap > 500ms;
    // After a drop the rest of the frame is read as bytes between frames. Its data runs from 102
    // to 255 and then from 0 to 4, which holds no CR, so nothing in it is answered as a probe.
    EXPECT_EQ(host.Ask(frame.substr(100)), dropped ? "" : Ack) << gap.count();
    EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r") << gap.count();
  }
}

TEST(SimLine, UartDecodesACharacterSentAtAnotherSpeed) {
  struct Case {
    char byte;
    std::uint32_t sent;
    std::uint32_t heard;
    std::vector<std::uint8_t> bytes;
  };
  // An empty list means that no character is heard at all. 'T' sent six times as fast has three
  // falling edges that are looked at, and half a slow bit after each one, three of its own bits,
  // the line is high again, so each counts as a false start.
  const Case cases[] = {
      // Twice as fast: the start sample falls on d0 (1), a false start; the next edges
      // are d1 (its sample on d2, 1) and d4, whose character samples d6 and then idle.
      {'\r', 38400, 19200, {0xFE}},
      // Three times as slow: the start bit covers three samples, d0 three more; the low
      // d4..d7 make a second character whose stop bit reads low.
      {'\r', 19200, 57600, {0x1C, 0x00}},
      {'\r', 19200, 115200, {0xE0, 0xE0, 0x00}},
      // Six times as fast: the whole character is over before the first data sample.
      {'*', 115200, 19200, {0xFF}},
      {'T', 115200, 19200, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::HeardAtWrongSpeed(static_cast<std::uint8_t>(c.byte), c.sent, c.heard), c.bytes)
        << c.sent << " to " << c.heard;
  }
}

TEST(SimLine, BytesAtAnotherSpeedArriveAsGarbageBothWays) {
  SimTestHost host;
  host.baud = 38400;
  EXPECT_EQ(host.Ask("\r"), "") << "0xFE is no request";
  EXPECT_EQ(host.device.Counters().bytesFromHost, 1u);
  // bytesFromHost counts what went onto the wire, while bytesHeard leaves out a byte that arrived
  // garbled.
  EXPECT_EQ(host.device.Counters().bytesHeard, 0u);
  EXPECT_EQ(host.device.Counters().garbageHeard, 1u);

  SimTestHost other;
  other.Send("\r");
  // Changed after sending, so the CR is understood and only the answer is heard at the wrong
  // speed.
  other.baud = 38400;
  std::string garbage;
  for (const char c : std::string("OK\r")) {
    for (const std::uint8_t byte :
         sim::HeardAtWrongSpeed(static_cast<std::uint8_t>(c), 19200, 38400)) {
      garbage += static_cast<char>(byte);
    }
  }
  EXPECT_EQ(other.Listen(), garbage);
  // Were the expected garbage empty, the comparison before would also pass for a device that said
  // nothing.
  EXPECT_FALSE(garbage.empty());
}

TEST(SimLine, GarbageBeforeTheCrSpoilsTheRequest) {
  for (const bool garbage : {true, false}) {
    SimOptions options;
    options.appBaud = 57600;
    options.wrongSpeedGarbage = garbage;
    SimTestHost host(options);
    host.baud = 19200;
    EXPECT_EQ(host.Ask("\r"), "");
    host.baud = 57600;
    // The CR sent at 19200 is heard at 57600 as two bytes, 0x1C and 0x00. They stand before this
    // CR and make an unknown request of it; the same CR clears them away, so the next one is
    // answered.
    EXPECT_EQ(host.Ask("\r"), garbage ? "" : "OK\r") << garbage;
    EXPECT_EQ(host.Ask("\r"), "OK\r") << garbage;
    EXPECT_EQ(host.device.Counters().garbageHeard, garbage ? 2u : 0u);
  }
}

TEST(SimLine, BreakDropsAHalfReceivedRequest) {
  SimTestHost host;
  host.Send("VERS");
  host.device.Break(host.now, true);
  host.Wait(500ms);
  host.device.Break(host.now, false);
  // Had the break not dropped "VERS", this would complete VERSION and be answered.
  EXPECT_EQ(host.Ask("ION\r"), "");
  EXPECT_EQ(host.Ask("VERSION\r"), "KAV60 V1.00\r");
}

TEST(SimLine, PacingGivesEachByteItsWireTime) {
  // The CR arrives after one byte time (520.8 µs at 19200 bit/s, 86.8 µs at 115200); each
  // byte of "OK" CR is there one byte time after the one before, to the next microsecond.
  struct Case {
    std::uint32_t baud;
    // Two, three and four byte times, rounded up: at 19200 bit/s the first is 2 x 520.83 = 1041.7,
    // so 1042. One byte time is the CR's own, and a reply byte counts as sent only when its last
    // bit is out.
    std::uint64_t replyAt[3];  // µs after the CR went out
  };
  for (const Case& c : {Case{19200, {1042, 1563, 2084}}, Case{115200, {174, 261, 348}}}) {
    SimOptions options;
    options.pace = true;
    options.appBaud = c.baud;
    SimTestHost host(options);
    host.baud = c.baud;
    const std::uint64_t start = host.now;
    EXPECT_EQ(host.Ask("\r"), "") << c.baud;
    EXPECT_EQ(host.device.NextSendTime(host.now), start + c.replyAt[0]) << c.baud;
    for (std::size_t i = 0; i < 3; ++i) {
      // Looks one microsecond early and then on time, so a byte that comes too soon fails as well
      // as one that is late.
      host.now = start + c.replyAt[i] - 1;
      EXPECT_EQ(host.Listen(), "") << c.baud << " byte " << i;
      EXPECT_EQ(host.Listen(1us), std::string(1, "OK\r"[i])) << c.baud << " byte " << i;
    }
  }

  // A 260-byte frame at 19200 bit/s lasts 135.417 ms, and the first byte of its
  // acknowledgement 0.521 ms more: rounding each byte to the microsecond would add 43 µs.
  SimOptions options;
  options.pace = true;
  SimTestHost boot(InBootloader(options));
  boot.Send(WriteBufferFrame(Block(0)));
  EXPECT_EQ(boot.device.NextSendTime(boot.now), boot.now + 135'938);
}

TEST(SimFaults, SilentDeviceSendsNothing) {
  SimOptions options;
  options.silent = true;
  for (const SimOptions& o : {options, InBootloader(options)}) {
    SimTestHost host(o);
    EXPECT_EQ(host.Ask("\r"), "");
    EXPECT_EQ(host.Ask(Frame("EF")), "");
    host.Wait(10s);
    // No time to send at means that nothing is waiting, which ten seconds of silence alone would
    // not prove.
    EXPECT_FALSE(host.device.NextSendTime(host.now));
  }
}

TEST(SimFaults, NeverEnteringTheBootloaderHearsTheRequestButStays) {
  SimOptions options;
  options.neverEntersBootloader = true;
  SimTestHost host(options);
  // Asked twice, because the ignored request must leave the application ready for another one and
  // not stuck on its way out.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(host.Ask(UpdateModeRequest), "");
    host.Wait(10s);
    EXPECT_EQ(host.Ask("\r"), "OK\r");
  }
  EXPECT_EQ(host.device.Counters().updateModeRequests, 2u);
  EXPECT_EQ(host.device.Counters().bootloaderEntries, 0u);
}

TEST(SimFaults, StartingInTheBootloaderListensAt19200) {
  SimOptions options = InBootloader();
  options.appBaud = 115200;
  SimTestHost host(options);
  EXPECT_EQ(host.device.Mode(), SimMode::Bootloader);
  EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r");
}

TEST(SimFaults, StartingInTheBootloaderAtAnySpeed) {
  for (const std::uint32_t speed : sim::SpeedTable) {
    SimOptions options = InBootloader();
    options.bootStartBaud = speed;
    SimTestHost host(options);
    host.baud = speed;
    EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r") << speed;
    EXPECT_EQ(host.device.Baud(), speed);
  }
}

TEST(SimFaults, DropsAndCorruptsTheAcknowledgementsNumbered) {
  SimOptions options = InBootloader();
  // Acknowledgements are numbered from 1, and a dropped one keeps its number. The command is
  // carried out all the same: all four erases count, though the host hears only two proper
  // answers. A corrupted one ends in LF instead of CR.
  options.dropAcks = {2};
  options.corruptAcks = {3};
  SimTestHost host(options);
  EXPECT_EQ(host.Ask(Frame("EF")), Ack);
  EXPECT_EQ(host.Ask(Frame("EF")), "");
  EXPECT_EQ(host.Ask(Frame("EF")), "*OK\n");
  EXPECT_EQ(host.Ask(Frame("EF")), Ack);
  EXPECT_EQ(host.device.Counters().acks, 4u);
  EXPECT_EQ(host.device.Counters().erases, 4u);
}

TEST(SimFaults, DelaysAcknowledgementsOnly) {
  SimOptions options = InBootloader();
  options.ackDelayMs = 300;
  SimTestHost host(options);
  // The answer to a probe is no acknowledgement and comes at once, in spite of the delay.
  EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r");
  EXPECT_EQ(host.Ask(Frame("EF")), "");
  EXPECT_EQ(host.Listen(299'999us), "");
  EXPECT_EQ(host.Listen(1us), Ack);
}

TEST(SimFaults, IgnoredSpeedChangeIsStillAcknowledged) {
  SimOptions options = InBootloader();
  options.ignoreSpeedChange = true;
  SimTestHost host(options);
  // Index 3 stands for 115200. The acknowledgement looks like that of a real change, so a host can
  // find out only by probing at the new speed.
  EXPECT_EQ(host.Ask(Frame("SC", "3")), Ack);
  host.baud = 115200;
  EXPECT_EQ(host.Ask("\r"), "");
  host.baud = 19200;
  EXPECT_EQ(host.Ask("\r"), "*BOOTE60\r");
}

TEST(SimFaults, UnpluggedAfterNBytesGoesDeadBothWays) {
  SimOptions options;
  // The bytes are counted on the wire, heard or not: 3 for the erase frame, 2 at the wrong speed
  // and 1 for the CR.
  options.unplugAfterBytes = 6;
  options.ackDelayMs = 100;
  SimTestHost host(InBootloader(options));
  host.Send(Frame("EF"));  // acknowledgement due after the cut: lost
  host.baud = 38400;
  host.Send("ab");  // unheard, still on the wire
  host.baud = 19200;
  EXPECT_EQ(host.Ask("\r"), "");  // the sixth byte: heard, but nothing goes out any more
  EXPECT_TRUE(host.device.Unplugged());
  EXPECT_EQ(host.device.Counters().probes, 1u);
  EXPECT_EQ(host.Listen(1s), "");
  EXPECT_EQ(host.Ask("\r"), "");
  // The CR sent after the cut is not counted any more.
  EXPECT_EQ(host.device.Counters().bytesFromHost, 6u);
}

TEST(SimEvents, LogAnUpdateWithoutTheUpdateModeCode) {
  SimOptions options;
  options.appBaud = 38400;
  SimTestHost host(options);
  std::vector<sim::SimEvent> events;
  host.device.SetEventHandler([&events](const sim::SimEvent& e) { events.push_back(e); });
  host.baud = 38400;
  // With "NOT" in front the code is an unknown request, logged by its length without the CR. Such
  // a near miss would give the code away as surely as the real request if its text were logged.
  host.Ask("NOT" + UpdateModeRequest);
  host.Ask(UpdateModeRequest);
  host.baud = 19200;
  host.Wait(1s);
  // The address 0x300 appears in the log in decimal, as 768.
  host.Ask(Frame("EF") + WriteBufferFrame(Block(0)) + WriteFlashFrame(0x300) + Frame("RE"));
  host.Listen(1s);

  std::string log;
  for (const sim::SimEvent& e : events) log += sim::EventToJson(e) + "\n";
  EXPECT_EQ(log.find(UpdateModeCode), std::string::npos);
  for (const char* expected : {
           R"("event":"request","text":"update-mode request")",
           R"("event":"refused","text":"unknown request of 42 bytes")",
           R"("event":"restart","text":"bootloader")",
           R"("event":"speed","baud":19200)",
           R"("event":"erase")",
           R"("event":"buffer")",
           R"("event":"write","address":768)",
           R"("event":"reply","text":"*OK\u000d")",
           R"("event":"restart","text":"application")",
           R"("event":"speed","baud":38400)",
       }) {
    EXPECT_NE(log.find(expected), std::string::npos) << expected;
  }
}

TEST(SimEvents, JsonEscapesEveryByteOutsidePrintableAscii) {
  const sim::SimEvent event{42, sim::SimEventKind::Reply, std::string("a\"\\\r\x82", 5), 0};
  EXPECT_EQ(sim::EventToJson(event), R"({"t":42,"event":"reply","text":"a\"\\\u000d\u0082"})");
}

TEST(SimOptions, ForModelMakesAConsistentDevice) {
  struct Case {
    int model;
    const char* version;
    const char* revision;
    const char* bootModel;
  };
  // Models 64 and 69 give the same version line as 60, and only the revision and the bootloader's
  // two characters tell them apart. From 100 on the tens become a letter: 135 has 13 tens, so D,
  // and then 5.
  const Case cases[] = {
      {60, "KAV60 V1.00", "2.50", "60"},   {64, "KAV60 V1.00", "3.1", "64"},
      {69, "KAV60 V1.00", "3.0", "69"},    {70, "KAV70 V1.00", "2.50", "70"},
      {100, "KAV100 V1.00", "2.50", "A0"}, {135, "KAV135 V1.00", "2.50", "D5"},
  };
  for (const Case& c : cases) {
    const SimOptions options = SimOptions::ForModel(c.model);
    EXPECT_EQ(options.versionLine, c.version) << c.model;
    EXPECT_EQ(options.revisionLine, c.revision) << c.model;
    EXPECT_EQ(options.bootModel, c.bootModel) << c.model;
  }
  // The default options must describe the same device as model 60, because many tests start from
  // them and expect its answers.
  EXPECT_EQ(SimOptions::ForModel(60).bootModel, SimOptions{}.bootModel);
  EXPECT_EQ(SimOptions::ForModel(60).versionLine, SimOptions{}.versionLine);
}

}  // namespace
