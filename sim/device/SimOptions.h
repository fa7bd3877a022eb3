#pragma once

#include <cstdint>
#include <set>
#include <string>

// How the simulated device behaves: its identity, its timing and the faults it shows.
// Every field has a default that makes a healthy model-60 device.
namespace sim {

struct SimOptions {
  // Application firmware.
  std::uint32_t appBaud = 19200;
  std::string versionLine = "KAV60 V1.00";
  // The version line the application reports once the bootloader has restarted it.
  std::string newVersionLine = "KAV60 V2.00";
  // The answer to "REVISION"; "ERROR" is what a device without a revision says.
  std::string revisionLine = "2.50";
  // From the update-mode request to the bootloader listening; nothing is heard meanwhile.
  std::uint32_t bootEntryDelayMs = 300;

  // Bootloader: it answers a probe with "*BOOTE" + bootModel + CR, sent as given, or with
  // "*BOOTERR" CR when bootErr is set. Entered from the application it listens at 19200
  // bit/s; a device that starts in it (startInBootloader) listens at bootStartBaud, where
  // an earlier run may have left it.
  std::string bootModel = "60";
  bool bootErr = false;
  std::uint32_t bootStartBaud = 19200;
  // From the acknowledged restart command to the application listening.
  std::uint32_t appStartDelayMs = 500;
  // A frame whose next byte does not come within this time is dropped.
  std::uint32_t frameTimeoutMs = 500;

  // Line timing: every byte takes 10 bits at the line speed in both directions.
  bool pace = false;
  // A byte sent at another speed than the receiver's arrives as the receiver's UART
  // decodes it (garbage), in both directions; off, it is lost.
  bool wrongSpeedGarbage = true;

  // Faults.
  bool silent = false;                 // hears nothing, sends nothing
  bool neverEntersBootloader = false;  // hears the update-mode request but stays
  bool startInBootloader = false;
  std::set<std::uint32_t> dropAcks;     // 1-based numbers of acknowledgements not sent
  std::set<std::uint32_t> corruptAcks;  // sent as "*OK" LF instead
  std::uint32_t ackDelayMs = 0;
  bool ignoreSpeedChange = false;      // acknowledges the speed command, keeps its speed
  std::uint64_t unplugAfterBytes = 0;  // 0: never; else the line dies after this many bytes
                                       // from the host (heard or not)

  // A consistent device of the given model code (10 to 999): the version line names it
  // (64 and 69 as a model-60 line refined by revision 3.1 and 3.0), the bootloader reports
  // its two model characters ("A0" for 100).
  static SimOptions ForModel(int model);
};

// The two characters a bootloader sends for a model code: tens ("0".."9", then "A" for
// 10 onward) and units.
std::string BootModelChars(int model);

}  // namespace sim
