// The child of the child-process tests: prints its arguments joined by '|', answers each
// input line with "got " and the line, says "bye" on its error output at the end of its
// input and exits with the code in its first argument.
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/host/Console.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = host::ProgramArguments(argc, argv);
  std::string joined;
  for (std::size_t i = 1; i < arguments.size(); ++i) joined += (i > 1 ? "|" : "") + arguments[i];
  std::cout << joined << std::endl;
  for (std::string line; std::getline(std::cin, line);) std::cout << "got " << line << std::endl;
  std::cerr << "bye" << std::endl;
  return arguments.size() > 1 ? std::atoi(arguments[1].c_str()) : 0;
}
