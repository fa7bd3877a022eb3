/*
 * Turns the command line into station options in one pass, then checks the port names. A failure
 * puts its reason in problem and returns nothing, so a caller never gets half-read options.
 */
#include "stationui/StationOptions.h"

#include "ports/PortLookup.h"

std::optional<StationOptions> ReadStationOptions(const std::vector<std::string>& arguments,
                                                 std::string& problem) {
  StationOptions options;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    std::string* value = option == "--image"    ? &options.image
                         : option == "--record" ? &options.record
                                                : nullptr;
    if (option == "--port") {
      // The pointer into ports is used before another --port can grow the vector and move its
      // elements.
      options.ports.emplace_back();
      value = &options.ports.back();
    }
    if (value != nullptr) {
      // Stepping i consumes the value, while option still refers to the name: a trailing "--port"
      // gives "--port needs a value".
      if (++i == arguments.size() || arguments[i].empty()) {
        problem = option + " needs a value";
        return std::nullopt;
      }
      *value = arguments[i];
    } else if (option == "--continuous") {
      options.continuous = true;
    } else if (option == "--start") {
      options.start = true;
    } else if (option == "--close-when-done") {
      options.closeWhenDone = true;
    } else {
      problem = "unknown option " + option;
      return std::nullopt;
    }
  }
  for (const std::string& port : options.ports) {
    if (std::string named = PortNameProblem(port); !named.empty()) {
      problem = named;
      return std::nullopt;
    }
  }
  return options;
}
