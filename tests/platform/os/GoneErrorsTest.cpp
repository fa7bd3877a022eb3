// The errors that say a port's device has gone, apart from those of a merely troubled line.

#include "platform/os/GoneErrors.h"

#include <gtest/gtest.h>

namespace {

TEST(GoneErrorsTest, PosixErrorsOfAVanishedDevice) {
  const std::pair<int, bool> cases[] = {
      {EIO, true},    {ENODEV, true},  {ENXIO, true},      {EAGAIN, false},
      {EINTR, false}, {EBADF, false},  {EINVAL, false},    {ENOTTY, false},
      {EBUSY, false}, {EACCES, false}, {ETIMEDOUT, false}, {0, false},
  };
  for (const auto& [error, gone] : cases) EXPECT_EQ(os::PosixErrorMeansGone(error), gone) << error;
}

TEST(GoneErrorsTest, Win32ErrorsOfAVanishedDevice) {
  const std::pair<std::uint32_t, bool> cases[] = {
      {1617, true},   // ERROR_DEVICE_REMOVED
      {22, true},     // ERROR_BAD_COMMAND
      {31, true},     // ERROR_GEN_FAILURE
      {995, true},    // ERROR_OPERATION_ABORTED
      {5, true},      // ERROR_ACCESS_DENIED, once the port is open
      {2, false},     // ERROR_FILE_NOT_FOUND
      {6, false},     // ERROR_INVALID_HANDLE
      {32, false},    // ERROR_SHARING_VIOLATION
      {87, false},    // ERROR_INVALID_PARAMETER
      {1460, false},  // ERROR_TIMEOUT
      {0, false},
  };
  for (const auto& [error, gone] : cases) EXPECT_EQ(os::Win32ErrorMeansGone(error), gone) << error;
}

}  // namespace
