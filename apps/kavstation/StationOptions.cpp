#include "apps/kavstation/StationOptions.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "services/ports/PortLookup.h"
#include "services/text/Catalog.h"

std::string StationUsage(Language language) {
  return InLanguage(Message("usage: {1}", {"kavstation [--image FILE | --job JOB] [--port PORT]... "
                                           "[--record FILE | URL] [--continuous] [--ask-unit] "
                                           "[--start] [--close-when-done]"}),
                    language);
}

std::string StationHelp(Language language) {
  const std::pair<const char*, std::string> options[] = {
      {"--image FILE", Message("the firmware image to write")},
      {"--job JOB", Message("a signed job (NAME.kavjob) in place of the image")},
      {"--port PORT", Message("a port to write on, as kavflash takes it: a device, a link to "
                              "one, serial=... or location=...; once per port")},
      {"--record FILE | URL", Message("where every unit is recorded: a file or a PostgreSQL "
                                      "server's URL (default: the default record file, as "
                                      "kavflash's)")},
      {"--continuous",
       Message("bench fixture mode: the next unit on each port, one after another")},
      {"--ask-unit", Message("each unit named by the serial scanned from its label, which the "
                             "scanner types wherever the keys are: PORT=SERIAL for that port, "
                             "else for the first port waiting for one; a tile's 取消 takes it "
                             "back until its unit is written. A job that requires a serial "
                             "asks for scans without it")},
      {"--start", Message("start at once")},
      {"--close-when-done", Message("close the window once every port's run has ended, and exit "
                                    "with kavflash's station exit code")},
      {"--help", Message("print this and exit")},
      {"--version", Message("print the version and exit")},
  };
  std::string help =
      InLanguage(Message("kavstation: the station in a window. Rewrites the firmware of several "
                         "KAV devices at once, one tile per port, the same station as kavflash "
                         "flash --port P1 --port P2 ..."),
                 language) +
      "\n\n" + InLanguage(Message("Options"), language) + ":\n";
  // A column of the options' names, as wide as the widest and two spaces.
  std::size_t widest = 0;
  for (const auto& [option, text] : options) widest = std::max(widest, std::strlen(option));
  for (const auto& [option, text] : options) {
    help += "  " + std::string(option) + std::string(widest + 2 - std::strlen(option), ' ') +
            InLanguage(text, language) + "\n";
  }
  return help + "\n" +
         InLanguage(Message("The image, the ports and the mode are kept for the next start in "
                            "kavstation.conf beside the default record file; a command line "
                            "that names any of them sets the whole choice."),
                    language) +
         "\n";
}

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
    return Refused(Message("give --image or --job, not both"));
  }
  for (const std::string& port : options.ports) {
    if (Result<> named = CheckPortName(port); !named) return named.WhyNot();
  }
  return options;
}

std::optional<std::string> PrintedOnly(const StationOptions& options, const std::string& version,
                                       Language language) {
  if (options.help) return StationUsage(language) + "\n\n" + StationHelp(language);
  if (options.version) return "kavstation " + version + "\n";
  return std::nullopt;
}
