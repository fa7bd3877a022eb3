// Windows compares device names without regard to case, with or without "\\.\".

#include <gtest/gtest.h>

#include "platform/host/PortList.h"

namespace {

TEST(WindowsDeviceNameTest, EveryNameOfACOMPortIsItsNameInCapitals) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM3", "COM3"},
      {"com3", "COM3"},
      {"\\\\.\\COM3", "COM3"},
      {"\\\\.\\com12", "COM12"},
      {"CNCA0", "CNCA0"},
      {"\\\\.", "\\\\."},
      {"", ""},
  };
  for (const auto& [name, device] : cases) EXPECT_EQ(host::WindowsDeviceName(name), device) << name;
}

}  // namespace
