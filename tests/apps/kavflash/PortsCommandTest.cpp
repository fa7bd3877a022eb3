// What kavflash does with the ports it finds.

#include "apps/kavflash/PortsCommand.h"

#include <gtest/gtest.h>

#include <sstream>

#include "services/text/Catalog.h"

namespace {

using host::SerialPortInfo;

// The vendor and product ids are what set this port apart from one made by OnBoard. Without a
// latency argument the timer stays unknown, which is different from a timer of 0 ms.
SerialPortInfo Usb(const std::string& device, std::optional<int> latency = std::nullopt) {
  SerialPortInfo port;
  port.device = device;
  port.vendorId = "0403";
  port.productId = "6001";
  port.latencyTimerMs = latency;
  return port;
}

SerialPortInfo OnBoard(const std::string& device) {
  SerialPortInfo port;
  port.device = device;
  return port;
}

// Two USB ports are as unusable as none: with no single candidate the choice must come back empty,
// not fall to the first in the list. On-board ports neither count as candidates nor stand in the
// way of one.
TEST(PortsCommandTest, FlashTakesAPortOnlyWhenExactlyOneIsUsb) {
  struct Case {
    const char* what;
    std::vector<SerialPortInfo> ports;
    std::optional<std::string> chosen;
  };
  const Case cases[] = {
      {"none", {}, std::nullopt},
      {"only on-board ports", {OnBoard("/dev/ttyS0")}, std::nullopt},
      {"one USB among on-board ports",
       {OnBoard("/dev/ttyS0"), Usb("/dev/ttyUSB0")},
       "/dev/ttyUSB0"},
      {"two USB", {Usb("/dev/ttyUSB0"), Usb("/dev/ttyUSB1")}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OnlyUsbPort(c.ports), c.chosen) << c.what;
}

// What --port serial= and location= take is printed as it is typed.
TEST(PortsCommandTest, AnAdaptersLineShowsItsSerialNumberAndLocation) {
  std::ostringstream out, warnings;
  SerialPortInfo port = Usb("/dev/ttyUSB0");
  port.serialNumber = "FT0001";
  port.location = "1-2.3";
  PrintPorts({port}, false, out, warnings);
  // The whole output is compared, so this also holds that a port without a known latency prints no
  // latency part.
  EXPECT_EQ(out.str(), "/dev/ttyUSB0  usb 0403:6001  serial FT0001  location 1-2.3\n");
}

TEST(PortsCommandTest, ASlowLatencyTimerIsWarnedAboutWithTheWayToLowerIt) {
  std::ostringstream out, warnings;
  // One port on each side of the warning, 16 ms and 1 ms, and one with no timer value at all.
  PrintPorts({Usb("/dev/ttyUSB0", 16), Usb("/dev/ttyUSB1", 1), OnBoard("/dev/ttyS0")}, false, out,
             warnings);
  EXPECT_NE(out.str().find("/dev/ttyUSB0  usb 0403:6001  latency 16 ms\n"), std::string::npos)
      << out.str();
  EXPECT_NE(warnings.str().find("latency timer of /dev/ttyUSB0 is 16 ms"), std::string::npos);
  // The expected advice is asked from the same host function, so rewording it does not break this
  // test. The port passed here has no latency value, so the match relies on the advice not varying
  // with it.
  EXPECT_NE(warnings.str().find(host::LatencyTimerAdvice(Usb("/dev/ttyUSB0"))), std::string::npos);
  EXPECT_EQ(warnings.str().find("ttyUSB1"), std::string::npos) << "1 ms is as low as it goes";
}

TEST(PortsCommandTest, AMachineWithoutPortsSaysSoInItsLanguageAndJsonStaysAsScriptsReadIt) {
  struct Case {
    Language language;
    std::string said;
  };
  for (const Case& c : {Case{Language::English, "no serial ports found\n"},
                        Case{Language::Japanese, "シリアルポートが見つかりません\n"}}) {
    // The shown language outlives this call, so it is put back to English below, before the
    // checks, and later tests do not inherit Japanese. The JSON is printed while the case's
    // language is still set, which is what proves that it stays "[]" in both.
    SetShownLanguage(c.language);
    std::ostringstream out, warnings, json;
    PrintPorts({}, false, out, warnings);
    PrintPorts({}, true, json, warnings);
    SetShownLanguage(Language::English);
    EXPECT_EQ(out.str(), c.said);
    EXPECT_EQ(json.str(), "[]\n");
    // Both calls write to the same warnings stream, so one check covers the text and the JSON
    // output.
    EXPECT_EQ(warnings.str(), "");
  }
}

TEST(PortsCommandTest, JsonListsEveryField) {
  std::ostringstream out, warnings;
  SerialPortInfo port = Usb("/dev/ttyUSB0", 2);
  port.stablePath = "/dev/serial/by-id/x";
  port.serialNumber = "FT0001";
  port.location = "1-2.3";
  PrintPorts({port, OnBoard("/dev/ttyS0")}, true, out, warnings);
  // An exact match fixes the order of the fields as well as their values. The second port shows
  // what unset fields become: empty strings for text, but null for the latency timer, where the
  // first port has the bare number 2.
  EXPECT_EQ(out.str(),
            "[{\"device\":\"/dev/ttyUSB0\",\"stablePath\":\"/dev/serial/by-id/x\",\"driver\":\"\","
            "\"vendorId\":\"0403\",\"productId\":\"6001\",\"manufacturer\":\"\",\"product\":\"\","
            "\"serialNumber\":\"FT0001\",\"location\":\"1-2.3\",\"friendlyName\":\"\","
            "\"latencyTimerMs\":2},"
            "{\"device\":\"/dev/ttyS0\",\"stablePath\":\"\",\"driver\":\"\",\"vendorId\":\"\","
            "\"productId\":\"\",\"manufacturer\":\"\",\"product\":\"\",\"serialNumber\":\"\","
            "\"location\":\"\",\"friendlyName\":\"\",\"latencyTimerMs\":null}]\n");
}

}  // namespace
