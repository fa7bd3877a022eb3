#pragma once

#include <string>
#include <vector>

// What the operator chose last, for the next start of kavstation.
struct StationChoice {
  std::string image;
  std::vector<std::string> ports;
  bool continuous = false;
  bool operator==(const StationChoice&) const = default;
};

// kavstation.conf in kavflash's folder of the user's data, beside the records.
std::string StationSettingsFile();

// The choice kept in `file`; an empty one when there is none or it cannot be read.
StationChoice LoadStationChoice(const std::string& file);
// Keeps `choice` in `file`, making its folder; empty when kept, else why not.
std::string SaveStationChoice(const std::string& file, const StationChoice& choice);
