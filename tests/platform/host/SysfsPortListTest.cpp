// Finding serial ports in a small sysfs and /dev tree laid out as Linux does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/host/SysfsPortList.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Builds the tree in a temporary directory that is new for each test, as gtest makes a fresh
// fixture object every time. Paths given to the helpers are relative to that root.
class SysfsPortsTest : public ::testing::Test {
 protected:
  // The parent directories come first because ofstream does not create them. The added line end
  // must not show up in the results: "0403" is written with one and expected without.
  void Write(const std::string& file, const std::string& text) {
    fs::create_directories((root.Path() / file).parent_path());
    std::ofstream(root.Path() / file) << text << "\n";
  }
  // The target is stored as given and resolved from the link's own directory, not from the root.
  // It need not exist.
  void Link(const std::string& link, const std::string& target) {
    fs::create_directories((root.Path() / link).parent_path());
    fs::create_directory_symlink(target, root.Path() / link);
  }
  // A tty node under a device directory, linked from class/tty as sysfs does.
  void Tty(const std::string& name, const std::string& deviceDir, const std::string& driver) {
    fs::create_directories(root.Path() / "sys" / deviceDir / "tty" / name);
    fs::create_directories(root.Path() / "sys/bus/drivers" / driver);
    // The link text is computed from two directories that must already exist: for
    // devices/pnp0/00:01 it is ../../../bus/drivers/serial.
    Link("sys/" + deviceDir + "/driver",
         fs::relative(root.Path() / "sys/bus/drivers" / driver, root.Path() / "sys" / deviceDir)
             .string());
    // From tty/<name>, two steps up is the device directory itself.
    Link("sys/" + deviceDir + "/tty/" + name + "/device", "../..");
    Link("sys/class/tty/" + name, "../../" + deviceDir + "/tty/" + name);
  }

  TempDir root;
};

TEST_F(SysfsPortsTest, FindsUsbAndOnBoardPortsButNotEmptyUartSlotsOrVirtualTerminals) {
  // Behind a hub: the hub's own ids sit one directory up and are not the adapter's.
  const std::string hub = "devices/pci0000:00/usb1/1-2";
  // This vendor id differs from the adapter's, so a search that climbs too far up shows as a wrong
  // vendorId below.
  Write("sys/" + hub + "/idVendor", "05e3");
  const std::string usb = hub + "/1-2.3";
  Write("sys/" + usb + "/idVendor", "0403");
  Write("sys/" + usb + "/idProduct", "6001");
  Write("sys/" + usb + "/manufacturer", "FTDI");
  Write("sys/" + usb + "/product", "FT232R USB UART");
  Write("sys/" + usb + "/serial", "A50285BI");
  // The tty's device directory lies two levels below the one with the ids, whose name, 1-2.3, is
  // the expected location.
  Tty("ttyUSB0", usb + "/1-2.3:1.0/ttyUSB0", "ftdi_sio");
  Write("sys/" + usb + "/1-2.3:1.0/ttyUSB0/latency_timer", "16");
  // Resolves to dev/ttyUSB0, which is not created here, so the link is matched without its target
  // existing.
  Link("dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB0");

  Tty("ttyS0", "devices/pnp0/00:01", "serial");
  Write("sys/class/tty/ttyS0/type", "4");
  Tty("ttyS1", "devices/platform/serial8250", "serial8250");
  // Type 0 marks a slot without a UART, so ttyS1 must be left out although it has a device and a
  // driver.
  Write("sys/class/tty/ttyS1/type", "0");
  // A virtual terminal gets no device link, unlike the ports made by Tty.
  fs::create_directories(root.Path() / "sys/devices/virtual/tty/tty1");
  Link("sys/class/tty/tty1", "../../devices/virtual/tty/tty1");

  const std::vector<host::SerialPortInfo> ports = host::ListSerialPortsUnder(root.Path().string());
  // Stops the test here on a wrong count, since the checks below index both entries.
  ASSERT_EQ(ports.size(), 2u);

  EXPECT_EQ(ports[0].device, "/dev/ttyS0");
  EXPECT_EQ(ports[0].driver, "serial");
  EXPECT_FALSE(ports[0].IsUsb());
  EXPECT_EQ(ports[0].stablePath, "");
  EXPECT_EQ(ports[0].location, "");
  EXPECT_EQ(ports[0].latencyTimerMs, std::nullopt);

  const host::SerialPortInfo& ftdi = ports[1];
  EXPECT_EQ(ftdi.device, "/dev/ttyUSB0");
  EXPECT_EQ(ftdi.stablePath, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
  EXPECT_EQ(ftdi.driver, "ftdi_sio");
  EXPECT_EQ(ftdi.vendorId, "0403");
  EXPECT_EQ(ftdi.productId, "6001");
  EXPECT_EQ(ftdi.manufacturer, "FTDI");
  EXPECT_EQ(ftdi.product, "FT232R USB UART");
  EXPECT_EQ(ftdi.serialNumber, "A50285BI");
  EXPECT_EQ(ftdi.location, "1-2.3");
  EXPECT_EQ(ftdi.latencyTimerMs, 16);
}

// The directory is never made; the answer must be an empty list and not an exception.
TEST_F(SysfsPortsTest, NoSysfsIsNoPorts) {
  EXPECT_TRUE(host::ListSerialPortsUnder(root.File("nothing")).empty());
}

}  // namespace
