// A port's run as the station tests need it: prints its arguments after the first two as
// lines on its output, then, given "wait", reads its input until it ends, as a run that
// is still going does; exits with the code in its first argument.
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  for (int i = 3; i < argc; ++i) std::cout << argv[i] << "\n";
  std::cout.flush();
  if (argc > 2 && std::string(argv[2]) == "wait") {
    for (std::string line; std::getline(std::cin, line);) {
    }
  }
  return argc > 1 ? std::atoi(argv[1]) : 0;
}
