#pragma once

#include <string>
#include <vector>

#include "services/result/Result.h"

// What the operator chose last, for the next start of kavstation.
struct StationChoice {
  std::string image;
  // The ports ticked for the station.
  std::vector<std::string> ports;
  bool continuous = false;
  // The ports listed but left unticked, so that a port named once stays in the list.
  std::vector<std::string> unticked;
  bool operator==(const StationChoice&) const = default;
};

// kavstation.conf in kavflash's folder of the user's data, beside the records.
std::string StationSettingsFile();

// The choice kept in `file`; an empty one when there is none. Refused when the file cannot
// be read, is larger than any choice, or is not a file at all (a FIFO would wait for ever).
Result<StationChoice> LoadStationChoice(const std::string& file);
// Keeps `choice` in `file`, making its folder.
Result<> SaveStationChoice(const std::string& file, const StationChoice& choice);
