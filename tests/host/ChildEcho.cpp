// The child of the child-process tests: prints its arguments joined by '|', answers each
// input line with "got " and the line, says "bye" on its error output at the end of its
// input and exits with the code in its first argument.
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) joined += (i > 1 ? "|" : "") + std::string(argv[i]);
  std::cout << joined << std::endl;
  for (std::string line; std::getline(std::cin, line);) std::cout << "got " << line << std::endl;
  std::cerr << "bye" << std::endl;
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
