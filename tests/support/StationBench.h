#pragma once

// What the tests of kavstation's faces share: a bench of the stand-in for kavflash with a
// good image, and the device lines a script may serve for a whole station.
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "apps/kavstation/StationWindow.h"
#include "platform/host/ChildProcess.h"
#include "platform/host/PortList.h"
#include "services/recording/UnitRecorder.h"
#include "services/store/RecordStore.h"
#include "tests/support/TempDir.h"
#include "tools/ImageWriter.h"

// A program built beside this one.
inline std::string BesideThisProgram(const std::string& name) {
  const std::string path = host::CurrentProgramPath();
#ifdef _WIN32
  return path.substr(0, path.find_last_of("\\/") + 1) + name + ".exe";
#else
  return path.substr(0, path.find_last_of('/') + 1) + name;
#endif
}

// station_flash_double for kavflash, a good image, and a folder for the choice and records.
struct StationBench {
  StationBench() { WriteBytes(image, MakeImageFile(NormalImage("60", 2048))); }
  StationWindow::Host Host(std::vector<host::SerialPortInfo> machine = {}) {
    return {BesideThisProgram("station_flash_double"), [machine] { return machine; },
            dir.File("kavstation.conf"), StationWindow::Clock::now};
  }
  StationOptions Options(std::vector<std::string> ports) {
    StationOptions options;
    options.image = image;
    options.ports = std::move(ports);
    options.record = dir.File("units.sqlite");
    return options;
  }
  // The records of Options hold a day of units named by serial, just begun: KAV-1 failed,
  // then was updated; KAV-2 was updated at once; so was a unit without a serial. False when
  // they cannot be written.
  bool RecordScannedShift() {
    const auto store = OpenRecordStore(dir.File("units.sqlite"), StoreUse::Write);
    if (!store) return false;
    const auto now =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const std::pair<const char*, const char*> attempts[] = {
        {"KAV-1", "failed"}, {"KAV-1", "success"}, {"KAV-2", "success"}, {"", "success"}};
    int second = 0;
    for (const auto& [unit, outcome] : attempts) {
      UnitRecord row;
      row.id = "scanned-" + std::to_string(second);
      row.startedAt = UtcText(now + std::chrono::seconds(second++));
      row.port = row.device = "scan-a";
      row.unitSerial = unit;
      row.outcome = outcome;
      if (!(*store)->Put(row, {})) return false;
    }
    return true;
  }
  TempDir dir;
  const std::string image = dir.File("image.kav");
};

// The lines a script serves a simulated device on each: KAV_TEST_STATION_PORTS names them
// (separated by spaces), KAV_TEST_STATION_IMAGE the image and KAV_TEST_STATION_RECORD the
// record file, which the script reads afterwards, as it checks every device's flash. Copied
// at once: setting a variable may move the environment.
struct StationLines {
  std::vector<std::string> ports;
  std::string image;
  std::string record;

  // The real kavflash beside this program, the machine's ports, the choice kept in `dir`.
  static StationWindow::Host Host(const TempDir& dir) {
    return {KavflashBeside(host::CurrentProgramPath()), host::ListSerialPorts,
            dir.File("kavstation.conf"), StationWindow::Clock::now};
  }
  // Nothing chosen, the units recorded where the script reads them.
  StationOptions Options() const {
    StationOptions options;
    options.record = record;
    return options;
  }
};

inline std::optional<StationLines> StationLinesFromEnvironment() {
  const char* ports = std::getenv("KAV_TEST_STATION_PORTS");
  const char* image = std::getenv("KAV_TEST_STATION_IMAGE");
  const char* record = std::getenv("KAV_TEST_STATION_RECORD");
  if (!ports || !image || !record) return std::nullopt;
  StationLines lines{{}, image, record};
  std::istringstream names(ports);
  for (std::string name; names >> name;) lines.ports.push_back(name);
  return lines;
}

// Why a test of real lines is skipped without them.
inline constexpr char NoStationLines[] =
    "KAV_TEST_STATION_PORTS, _IMAGE and _RECORD are not set: no device lines";
