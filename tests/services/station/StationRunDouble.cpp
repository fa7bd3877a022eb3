// A port's run as the station tests need it: prints its arguments after the first two as
// lines on its output, then, given "wait", reads its input until it ends, as a run that
// is still going does; given "cancel", reads it until a line "cancel", then tells a
// cancelled unit as a run does; exits with the code in its first argument.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/Console.h"

int main(int argc, char** argv) {
  // As the station hands them over, in UTF-8, whatever the system's code page.
  const std::vector<std::string> arguments = host::ProgramArguments(argc, argv);
  for (std::size_t i = 3; i < arguments.size(); ++i) std::cout << arguments[i] << "\n";
  std::cout.flush();
  const std::string mode = arguments.size() > 2 ? arguments[2] : "";
  if (mode == "wait") {
    for (std::string line; std::getline(std::cin, line);) {
    }
  }
  if (mode == "cancel") {
    for (std::string line; std::getline(std::cin, line) && line != "cancel";) {
    }
    std::cout << R"({"event":"result","outcome":"cancelled","error":"","reason":"",)"
                 R"("versionBefore":"","version":"","model":"KAV60","blocks":0,"retries":)"
                 R"({"probeTries":1,"blocksResent":0,"missedAcks":{"erase":0,"restart":0,)"
                 R"("setSpeed":0,"writeBuffer":0,"writeFlash":0}}})"
              << std::endl;
  }
  return arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 0;
}
