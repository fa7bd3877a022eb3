// A port's run as the station tests need it: prints its arguments after the first two as
// lines on its output, then, given "wait", reads its input until it ends, as a run that
// is still going does; exits with the code in its first argument.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/Console.h"

int main(int argc, char** argv) {
  // As the station hands them over, in UTF-8, whatever the system's code page.
  const std::vector<std::string> arguments = host::ProgramArguments(argc, argv);
  for (std::size_t i = 3; i < arguments.size(); ++i) std::cout << arguments[i] << "\n";
  std::cout.flush();
  if (arguments.size() > 2 && arguments[2] == "wait") {
    for (std::string line; std::getline(std::cin, line);) {
    }
  }
  return arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 0;
}
