// Every name of a port comes to one device and its adapter: a device path, a link to it
// (by-id, by-path, a link to a link), serial= and location= with keys in any case; and a
// station refuses two names of one port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/ports/PortLookup.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using host::SerialPortInfo;

constexpr const char* ById = "serial/by-id/usb-FTDI_FT232R_USB_UART_FT0001-if00-port0";
constexpr const char* ByPath = "serial/by-path/pci-0000:00:14.0-usb-0:2.2:1.0-port0";

// A /dev of regular files in a folder of its own, and a port list of three of them:
// two single adapters and an on-board UART. pts7 stands for a pseudo-terminal, which the
// list does not hold.
class PortNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.Path() / "dev");
    fs::create_directories(dir.Path() / "serial/by-id");
    fs::create_directories(dir.Path() / "serial/by-path");
    for (const char* name : {"ttyS0", "ttyUSB0", "ttyUSB1", "pts7"}) {
      std::ofstream(dir.Path() / "dev" / name);
    }
    fs::create_symlink("../../dev/ttyUSB0", dir.Path() / ById);
    fs::create_symlink(Dev("ttyUSB1"), dir.Path() / ByPath);
    fs::create_symlink(dir.Path() / ById, dir.Path() / "bench-left");
    fs::create_symlink(Dev("pts7"), dir.Path() / "kavsim0");
  }

  // The folder's real path: the names resolve to it.
  std::string In(const std::string& name) const {
    return (fs::canonical(dir.Path()) / name).string();
  }
  std::string Dev(const std::string& name) const { return In("dev/" + name); }

  std::vector<SerialPortInfo> Present() const {
    const auto port = [](std::string device, std::string product, std::string serial,
                         std::string location) {
      SerialPortInfo info;
      info.device = std::move(device);
      if (!serial.empty()) {
        info.vendorId = "0403";
        info.productId = std::move(product);
      }
      info.serialNumber = std::move(serial);
      info.location = std::move(location);
      return info;
    };
    return {port(Dev("ttyS0"), "", "", ""), port(Dev("ttyUSB0"), "6001", "FT0001", "1-2.1"),
            port(Dev("ttyUSB1"), "6015", "FT0002", "1-2.2")};
  }
  PresentPorts Listed() const {
    return [this] { return Present(); };
  }

  TempDir dir;
};

TEST_F(PortNamesTest, EveryNameOfAPortComesToItsDeviceAndItsAdapter) {
  struct Case {
    std::string named;
    std::string device;
    bool listed;
    std::string productId;  // of the port list's entry
    std::string serial;
    std::string location;
    std::string problem;
  };
  const Case cases[] = {
      {Dev("ttyUSB0"), Dev("ttyUSB0"), true, "6001", "FT0001", "1-2.1", ""},
      {In(ById), Dev("ttyUSB0"), true, "6001", "FT0001", "1-2.1", ""},
      {In(ByPath), Dev("ttyUSB1"), true, "6015", "FT0002", "1-2.2", ""},
      {In("bench-left"), Dev("ttyUSB0"), true, "6001", "FT0001", "1-2.1", ""},
      {In("dev/../serial/by-id/../../dev/ttyUSB1"), Dev("ttyUSB1"), true, "6015", "FT0002", "1-2.2",
       ""},
      {"serial=FT0001", Dev("ttyUSB0"), true, "6001", "FT0001", "1-2.1", ""},
      {"Serial=ft0001", Dev("ttyUSB0"), true, "6001", "FT0001", "1-2.1", ""},
      {"SERIAL=FT0002", Dev("ttyUSB1"), true, "6015", "FT0002", "1-2.2", ""},
      {"location=1-2.2", Dev("ttyUSB1"), true, "6015", "FT0002", "1-2.2", ""},
      {"LOCATION=1-2.1", Dev("ttyUSB0"), true, "6001", "FT0001", "1-2.1", ""},
      {Dev("ttyS0"), Dev("ttyS0"), true, "", "", "", ""},
      {In("kavsim0"), Dev("pts7"), false, "", "", "", ""},
      {Dev("ttyUSB9"), Dev("ttyUSB9"), false, "", "", "", ""},
      // COM1 is the first on-board UART, as the port box calls it.
      {"COM1", fs::exists("/dev/ttyS0") ? fs::canonical("/dev/ttyS0").string() : "/dev/ttyS0",
       false, "", "", "", ""},
      {"serial=FT0009", "", false, "", "", "",
       "no USB serial adapter with serial number FT0009 is plugged in"},
      {"Location=", "", false, "", "", "", "location= needs the adapter's USB location after it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const Result<ResolvedPort> resolved = ResolvePort(c.named, Listed());
    EXPECT_EQ(resolved ? resolved->device : "", c.device);
    EXPECT_EQ(resolved.Reason(), c.problem);
    ASSERT_EQ(resolved && resolved->listed.has_value(), c.listed);
    if (!c.listed) continue;
    EXPECT_EQ(resolved->listed->device, c.device);
    EXPECT_EQ(resolved->listed->productId, c.productId);
    EXPECT_EQ(resolved->listed->serialNumber, c.serial);
    EXPECT_EQ(resolved->listed->location, c.location);
  }
}

TEST_F(PortNamesTest, AStationRefusesTwoNamesOfOnePortInEitherMode) {
  struct Case {
    std::vector<std::string> ports;
    std::string problem;            // one unit per port: every port is needed now
    std::string continuousProblem;  // an adapter may come later
  };
  const std::string bothUsb0 = " are both " + Dev("ttyUSB0");
  const std::string noFt0009 =
      "port serial=FT0009: no USB serial adapter with serial number FT0009 is plugged in";
  const Case cases[] = {
      {{"serial=FT0001", "serial=FT0002", Dev("ttyS0")}, "", ""},
      {{In(ById), Dev("ttyUSB0")},
       "ports " + In(ById) + " and " + Dev("ttyUSB0") + bothUsb0,
       "ports " + In(ById) + " and " + Dev("ttyUSB0") + bothUsb0},
      {{"serial=FT0001", Dev("ttyUSB0")},
       "ports serial=FT0001 and " + Dev("ttyUSB0") + bothUsb0,
       "ports serial=FT0001 and " + Dev("ttyUSB0") + bothUsb0},
      {{"serial=FT0001", "location=1-2.1"},
       "ports serial=FT0001 and location=1-2.1" + bothUsb0,
       "ports serial=FT0001 and location=1-2.1" + bothUsb0},
      {{In("bench-left"), "Serial=ft0001"},
       "ports " + In("bench-left") + " and Serial=ft0001" + bothUsb0,
       "ports " + In("bench-left") + " and Serial=ft0001" + bothUsb0},
      {{"serial=FT0001", "SERIAL=ft0001"},
       "ports serial=FT0001 and SERIAL=ft0001 name the same adapter",
       "ports serial=FT0001 and SERIAL=ft0001 name the same adapter"},
      {{In("kavsim0"), Dev("pts7")},
       "ports " + In("kavsim0") + " and " + Dev("pts7") + " are both " + Dev("pts7"),
       "ports " + In("kavsim0") + " and " + Dev("pts7") + " are both " + Dev("pts7")},
      // Adapters not plugged in: only the same key twice is known to be one.
      {{"location=1-2.9", "Location=1-2.9"},
       "ports location=1-2.9 and Location=1-2.9 name the same adapter",
       "ports location=1-2.9 and Location=1-2.9 name the same adapter"},
      {{"serial=FT0009", "location=1-2.9"}, noFt0009, ""},
      {{Dev("ttyUSB0"), "serial=FT0009"}, noFt0009, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports.front() + " " + c.ports.back());
    int listed = 0;
    const PresentPorts counted = [&] {
      ++listed;
      return Present();
    };
    for (const auto& [mayCome, problem] :
         {std::pair{false, c.problem}, std::pair{true, c.continuousProblem}}) {
      const Result<> checked = CheckStationPorts(c.ports, mayCome, counted);
      EXPECT_EQ(checked.Ok(), problem.empty()) << "adapters may come: " << mayCome;
      EXPECT_EQ(checked.Reason(), problem) << "adapters may come: " << mayCome;
    }
    EXPECT_LE(listed, 2) << "the ports are listed at most once per check";
  }
}

}  // namespace
