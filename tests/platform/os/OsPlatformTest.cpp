// The real serial backend of this OS, without a port.

#include <gtest/gtest.h>

#include "platform/os/SerialPlatform.h"

namespace {

using os::InvalidPortHandle;
using os::Platform;

// Every other argument is valid, with a real byte to read or write and a length of 1, so the
// handle is what each call has to refuse.
TEST(OsPlatformTest, HandlesItDidNotOpenAreRefused) {
  std::uint8_t byte = 0;
  std::uint32_t moved = 0;
  os::LineState state;
  os::PortTimeouts timeouts;
  EXPECT_FALSE(Platform().Read(InvalidPortHandle, &byte, 1, moved));
  EXPECT_FALSE(Platform().Write(InvalidPortHandle, &byte, 1, moved));
  EXPECT_FALSE(Platform().GetLineState(InvalidPortHandle, state));
  EXPECT_FALSE(Platform().SetTimeouts(InvalidPortHandle, timeouts));
  EXPECT_FALSE(Platform().ClosePort(InvalidPortHandle));
}

}  // namespace
