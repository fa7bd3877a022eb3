/*
 * Makes a randomly named directory under the system's temporary folder and deletes it when the
 * object goes.
 */
#include "tests/support/TempDir.h"

#include <random>
#include <stdexcept>

TempDir::TempDir() {
  std::random_device entropy;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate =
        std::filesystem::temp_directory_path() / ("kavtest-" + std::to_string(entropy()));
    // False means the name already exists, so a directory made by someone else is never adopted
    // and later removed.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which would end the program
  // from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
