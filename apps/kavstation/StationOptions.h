#pragma once

#include <optional>
#include <string>
#include <vector>

#include "services/result/Result.h"
#include "services/text/Catalog.h"

// kavstation's command line.
struct StationOptions {
  std::string image;
  // A signed job in place of the image.
  std::string job;
  // Every form kavflash takes: a device, a link to one, serial=..., location=...
  std::vector<std::string> ports;
  // Where the units are recorded: a file or a server's URL; empty, the default file.
  std::string record;
  bool continuous = false;
  // Each unit named by the serial scanned from its label before it is touched.
  bool askUnit = false;
  // Start at once, as the start button does.
  bool start = false;
  // For scripts: close the window once every port's run has ended.
  bool closeWhenDone = false;
  // Print the help, or the version, and end: no window, so no display is needed.
  bool help = false;
  bool version = false;
};

// The usage line, and what --help prints after it (every option), in `language`.
std::string StationUsage(Language language);
std::string StationHelp(Language language);

// What the program prints and ends with for --help or --version (`version` being the
// program's), before any window is made, the help in `language`; nothing when the window is
// to open.
std::optional<std::string> PrintedOnly(const StationOptions& options, const std::string& version,
                                       Language language);

// The options of `arguments` (the program's name first); refused, saying what is wrong with
// them.
Result<StationOptions> ReadStationOptions(const std::vector<std::string>& arguments);
