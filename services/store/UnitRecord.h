#pragma once

#include <cstdint>
#include <string>

// One unit's row in a bench's record: which unit got which firmware, from which image, on
// which station and adapter, when, and how it ended. Every text is UTF-8 as the program
// made it; the device's own text (the version lines) arrives decoded, replacement
// characters included, and is stored as it is.
struct UnitRecord {
  // 32 lower-case hex digits, made when the unit starts; the row's key.
  std::string id;
  // UTC, to the millisecond: "2026-12-17T22:16:58.123Z". `endedAt` is empty while the unit
  // is in progress, and stays so for a unit whose program was killed.
  std::string startedAt;
  std::string endedAt;
  // The bench: its host name and the process that writes the row, which tells a unit in
  // progress from one whose program was killed.
  std::string host;
  std::int64_t pid = 0;
  // The port as it was named ("/dev/ttyUSB0", "serial=FT4AB12") and the device it was.
  std::string port;
  std::string device;
  // The adapter, where known: USB ids as 4 hex digits, serial number, location.
  std::string usbVendor;
  std::string usbProduct;
  std::string usbSerial;
  std::string usbLocation;
  // The image: file name as given, size of the file, SHA-256 of its bytes (64 hex digits),
  // "normal" or "high-speed", the model's display name, base address ("0x010000").
  std::string imageFile;
  std::int64_t imageSize = 0;
  std::string imageSha256;
  std::string imageType;
  std::string imageModel;
  std::string imageBase;
  // The model the device named; the version line the application firmware reported before
  // the update and after it.
  std::string model;
  std::string versionBefore;
  std::string versionAfter;
  // The name of its UnitOutcome.
  std::string outcome;
  std::string error;
  std::string reason;
  std::int64_t blocks = 0;
  std::int64_t blocksResent = 0;
  std::int64_t probeTries = 0;
  std::int64_t missedAcks = 0;
  std::int64_t durationMs = 0;
  // kavflash's version.
  std::string programVersion;
  // The job the unit was run from, when it was: its name, the SHA-256 of its manifest and
  // the id of the key that signed it. Empty for a bare image.
  std::string jobName;
  std::string jobSha256;
  std::string jobKey;
  // The serial on the unit's label, as scanned; empty when none was given. The rows of one
  // serial are the attempts of one unit, in the order they started.
  std::string unitSerial;

  bool operator==(const UnitRecord&) const = default;
};
