#include "apps/kavstation/StationOptions.h"

#include "services/ports/PortLookup.h"
#include "services/text/Catalog.h"

const char StationHelp[] =
    "kavstation: the station in a window. Rewrites the firmware of several KAV devices at once,\n"
    "one tile per port, the same station as kavflash flash --port P1 --port P2 ...\n"
    "\n"
    "Options:\n"
    "  --image FILE          the firmware image to write\n"
    "  --job JOB             a signed job (NAME.kavjob) in place of the image\n"
    "  --port PORT           a port to write on, as kavflash takes it: a device, a link to one,\n"
    "                        serial=... or location=...; once per port\n"
    "  --record FILE | URL   where every unit is recorded: a file or a PostgreSQL server's URL\n"
    "                        (default: the default record file, as kavflash's)\n"
    "  --continuous          bench fixture mode: the next unit on each port, one after another\n"
    "  --ask-unit            each unit named by the serial scanned from its label, which the\n"
    "                        scanner types wherever the keys are: PORT=SERIAL for that port,\n"
    "                        else for the first port waiting for one; a tile's 取消 takes it\n"
    "                        back until its unit is written. A job that requires a serial\n"
    "                        asks for scans without it\n"
    "  --start               start at once\n"
    "  --close-when-done     close the window once every port's run has ended, and exit with\n"
    "                        kavflash's station exit code\n"
    "  --help                print this and exit\n"
    "  --version             print the version and exit\n"
    "\n"
    "The image, the ports and the mode are kept for the next start in kavstation.conf beside\n"
    "the default record file; a command line that names any of them sets the whole choice.\n";

Result<StationOptions> ReadStationOptions(const std::vector<std::string>& arguments) {
  StationOptions options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    std::string* value = option == "--image"    ? &options.image
                         : option == "--job"    ? &options.job
                         : option == "--record" ? &options.record
                                                : nullptr;
    if (option == "--port") {
      options.ports.emplace_back();
      value = &options.ports.back();
    }
    if (value != nullptr) {
      if (++i == arguments.size() || arguments[i].empty()) {
        return Refused(Message("{1} needs a value", {option}));
      }
      *value = arguments[i];
    } else if (option == "--continuous") {
      options.continuous = true;
    } else if (option == "--ask-unit") {
      options.askUnit = true;
    } else if (option == "--start") {
      options.start = true;
    } else if (option == "--close-when-done") {
      options.closeWhenDone = true;
    } else if (option == "--help") {
      options.help = true;
    } else if (option == "--version") {
      options.version = true;
    } else {
      return Refused(Message("unknown option {1}", {option}));
    }
  }
  if (!options.image.empty() && !options.job.empty()) {
    return Refused("give --image or --job, not both");
  }
  for (const std::string& port : options.ports) {
    if (Result<> named = CheckPortName(port); !named) return named.WhyNot();
  }
  return options;
}

std::optional<std::string> PrintedOnly(const StationOptions& options, const std::string& version) {
  if (options.help) return std::string(StationUsage) + "\n\n" + StationHelp;
  if (options.version) return "kavstation " + version + "\n";
  return std::nullopt;
}
