// Naming a port by its adapter's serial number or USB location.

#include "services/ports/PortLookup.h"
#include "services/ports/TypedPortName.h"

#include <gtest/gtest.h>

namespace {

using host::SerialPortInfo;

// Builds one entry of the port list from the fields a lookup matches on or returns; the other
// fields keep their defaults. An empty serial number or location stands for a port without one.
SerialPortInfo Port(const std::string& device, const std::string& serial,
                    const std::string& location) {
  SerialPortInfo port;
  port.device = device;
  port.serialNumber = serial;
  port.location = location;
  return port;
}

// Two single adapters, a two-port adapter (one serial number, one location), an on-board
// UART with neither.
const std::vector<SerialPortInfo> Bench = {
    Port("/dev/ttyS0", "", ""),
    Port("/dev/ttyUSB0", "FT0001", "1-2.1"),
    Port("/dev/ttyUSB1", "ft0002", "1-2.2"),
    Port("/dev/ttyUSB2", "FT4232", "1-3"),
    Port("/dev/ttyUSB3", "FT4232", "1-3"),
};

// Device names come back as given even when absent from the list, as /dev/ttyUSB7 does. A serial
// number matches in any case but only as a whole: FT000 and FT00011 both miss FT0001. A key that
// fits two entries is refused with both devices named, since picking one could open the wrong
// port.
TEST(PortLookupTest, NamesAreLookedUpAmongThePortsPresent) {
  struct Case {
    const char* named;
    const char* device;
    // Empty exactly when a device is expected, so each row checks either a device or a reason.
    const char* problem;
  };
  const Case cases[] = {
      {"/dev/ttyUSB7", "/dev/ttyUSB7", ""},
      {"COM3", "COM3", ""},
      {"serial=FT0001", "/dev/ttyUSB0", ""},
      {"serial=FT0002", "/dev/ttyUSB1", ""},
      {"serial=Ft0001", "/dev/ttyUSB0", ""},
      {"location=1-2.2", "/dev/ttyUSB1", ""},
      // Keys in any case.
      {"Serial=FT0001", "/dev/ttyUSB0", ""},
      {"SERIAL=ft0002", "/dev/ttyUSB1", ""},
      {"Location=1-2.1", "/dev/ttyUSB0", ""},
      {"LOCATION=1-2", "", "no USB serial adapter is plugged in at location 1-2"},
      {"serial=FT000", "", "no USB serial adapter with serial number FT000 is plugged in"},
      {"serial=FT00011", "", "no USB serial adapter with serial number FT00011 is plugged in"},
      {"location=1-2", "", "no USB serial adapter is plugged in at location 1-2"},
      {"serial=FT4232", "",
       "2 serial ports match serial=FT4232 (/dev/ttyUSB2, /dev/ttyUSB3); name one of them by its "
       "device"},
      {"location=1-3", "",
       "2 serial ports match location=1-3 (/dev/ttyUSB2, /dev/ttyUSB3); name one of them by its "
       "device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    const Result<std::string> device = LookUpPort(c.named, [] { return Bench; });
    // A failed lookup holds no device to read, so an empty string takes its place in the
    // comparison.
    EXPECT_EQ(device ? *device : "", c.device);
    EXPECT_EQ(device.Reason(), c.problem);
  }
}

// The list callback counts its calls: a plain device name must come back without the ports being
// listed at all.
TEST(PortLookupTest, ADeviceNameIsNeverLookedUp) {
  int listed = 0;
  EXPECT_EQ(LookUpPort("/dev/ttyUSB0",
                       [&] {
                         ++listed;
                         return Bench;
                       })
                .Value(),
            "/dev/ttyUSB0");
  EXPECT_EQ(listed, 0);
  // The key counts only at the start of the name, so a path that merely contains "serial=" is
  // still a device.
  EXPECT_FALSE(NamesAdapter("/dev/serial/by-id/usb-FTDI_serial=1"));
  EXPECT_TRUE(NamesAdapter("serial=FT0001"));
  EXPECT_TRUE(NamesAdapter("location=1-2"));
  EXPECT_TRUE(NamesAdapter("SERIAL=FT0001"));
  EXPECT_TRUE(NamesAdapter("Location=1-2"));
  // The equals sign is part of the key, and the word before it must match in full.
  EXPECT_FALSE(NamesAdapter("serial"));
  EXPECT_FALSE(NamesAdapter("locations=1-2"));
}

// CheckPortName gets no port list, so it judges the text alone: serial=FT0001 passes whether or
// not that adapter is plugged in. The reason spells the key in lower case however it was typed.
TEST(PortLookupTest, AnAdapterWithNothingAfterTheKeyIsRefused) {
  const std::string noSerial = "serial= needs the adapter's serial number after it";
  const std::string noLocation = "location= needs the adapter's USB location after it";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"serial=", noSerial},     {"location=", noLocation}, {"SERIAL=", noSerial},
      {"Location=", noLocation}, {"serial=FT0001", ""},     {"/dev/ttyUSB0", ""},
  };
  for (const auto& [named, reason] : cases) {
    const Result<> checked = CheckPortName(named);
    EXPECT_EQ(checked.Ok(), reason.empty()) << named;
    EXPECT_EQ(checked.Reason(), reason) << named;
  }
}

}  // namespace

namespace {

TEST(TypedPortNameTest, AComPortIsReadAsPeopleTypeItAndShownInOneSpelling) {
  const std::pair<const char*, const char*> cases[] = {
      {"COM5", "COM5"},
      {"com7", "COM7"},
      {"Com12", "COM12"},
      {"COM05", "COM5"},
      {"COM005", "COM5"},
      {"COM5:", "COM5"},
      {"com05:", "COM5"},
      {" COM5 ", "COM5"},
      {"\\\\.\\com5", "COM5"},
      {"\\\\.\\COM10", "COM10"},
      // Typed with the IME on: full-width letters, digits, colon and space.
      {"ＣＯＭ５", "COM5"},
      {"ｃｏｍ１２", "COM12"},
      {"ＣＯＭ０５：", "COM5"},
      {"　COM5", "COM5"},
      {"COM0", "COM0"},
      {"COM00", "COM0"},
      // Not a COM port: kept as typed.
      {"COM", "COM"},
      {"COMX", "COMX"},
      {"COM5x", "COM5x"},
      {"COM5::", "COM5::"},
      {"CNCA0", "CNCA0"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/dev/ｔｔｙ", "/dev/ｔｔｙ"},
      {"serial=FT4AB12", "serial=FT4AB12"},
      {"ＣＯＭ", "ＣＯＭ"},
      {"", ""},
  };
  for (const auto& [typed, shown] : cases) EXPECT_EQ(TypedPortName(typed), shown) << typed;
}

// The port list is empty throughout, so the spellings are matched without any port being present.
TEST(TypedPortNameTest, TwoSpellingsOfOnePortAreOnePortToAStation) {
  const PresentPorts none = [] { return std::vector<host::SerialPortInfo>(); };
  EXPECT_EQ(*LookUpPort("ＣＯＭ０５", none), "COM5");
  // The false says that adapters may not come later. Both names must be brought to one device
  // before they are compared, as their texts differ.
  const Result<> both = CheckStationPorts({"com5", "\\\\.\\COM5"}, false, none);
  ASSERT_FALSE(both);
  // Only the wording of the clash is checked, not the device named after it.
  EXPECT_NE(both.Reason().find("are both"), std::string::npos) << both.Reason();
}

}  // namespace
