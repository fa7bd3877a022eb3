// The device model behind the fake port: the two meet only through the FakePeer calls, on
// the port's virtual clock.

#include <gtest/gtest.h>

#include "UpdateModeCode.h"
#include "sim/device/SimDevice.h"
#include "sim/doubles/FakePort.h"

namespace {

class SimBehindFakePort : public ::testing::Test {
 protected:
  SimBehindFakePort() {
    port.AttachPeer(&device);
    handle = port.OpenPort("sim");
    os::PortTimeouts timeouts;
    timeouts.ReadTotalTimeoutConstant = 1000;
    port.SetTimeouts(handle, timeouts);
    SetBaud(19200);
  }

  void SetBaud(std::uint32_t baud) {
    os::LineState state;
    state.BaudRate = baud;
    state.ByteSize = 8;
    port.SetLineState(handle, state);
  }
  void Send(const std::string& bytes) {
    std::uint32_t done = 0;
    port.Write(handle, reinterpret_cast<const std::uint8_t*>(bytes.data()),
               static_cast<std::uint32_t>(bytes.size()), done);
  }
  // Cuts the string to the bytes that came, so silence gives an empty one. Pass the exact length
  // of the reply: asking for more would keep the read waiting until its timeout and move the
  // clock.
  std::string Ask(const std::string& request, std::uint32_t replyLength) {
    Send(request);
    std::string reply(replyLength, '\0');
    std::uint32_t done = 0;
    port.Read(handle, reinterpret_cast<std::uint8_t*>(reply.data()), replyLength, done);
    reply.resize(done);
    return reply;
  }

  sim::SimDevice device;
  testsupport::FakePort port;
  os::PortHandle handle = os::InvalidPortHandle;
};

TEST_F(SimBehindFakePort, AnswersAtItsSpeedAndRestartsOnTheVirtualClock) {
  EXPECT_EQ(Ask("\r", 3), "OK\r");
  EXPECT_EQ(port.Now(), 0u);

  SetBaud(38400);
  EXPECT_EQ(Ask("\r", 3), "");
  EXPECT_EQ(port.Now(), 1000u) << "a silent line costs the whole read timeout";

  // The CR that ends this spoiled request also ends the leftover from 38400, so the update code
  // sent next starts on a clean line.
  SetBaud(19200);
  EXPECT_EQ(Ask("\r", 3), "") << "what it made of the CR at 38400 spoils this request";
  EXPECT_EQ(port.Now(), 2000u);
  Send(std::string(UpdateModeCode) + "\r");
  // This CR falls into the restart and is lost, but its read waits out the full 1000 ms. By 3000
  // ms the restart is over, and the same request gets the bootloader's answer.
  EXPECT_EQ(Ask("\r", 9), "") << "deaf while it restarts";
  EXPECT_EQ(port.Now(), 3000u);
  EXPECT_EQ(Ask("\r", 9), "*BOOTE60\r");
  EXPECT_EQ(device.Mode(), sim::SimMode::Bootloader);
}

}  // namespace
