#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "services/image/CheckedImage.h"
#include "services/result/Result.h"

// A folder of this station's own for the image copies, removed at the end.
class PrivateFolder {
 public:
  PrivateFolder();
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Why there is no folder: its path and the cause.
  const std::string& Problem() const { return problem_; }

 private:
  std::filesystem::path path_;
  std::string problem_;
};

// Each port's run gets its own copy of the checked image, so that no run is refused the
// file another one holds open, and none reads what the station did not check. The copies'
// paths, in `folder`.
Result<std::vector<std::string>> CopyImageForPorts(const PrivateFolder& folder,
                                                   const CheckedImage& image, std::size_t ports);

// A unit's own image, `bytes`, as a file in `folder` that the loader reads: the path, which
// the next unit's replaces.
Result<std::string> SaveUnitImage(const PrivateFolder& folder,
                                  const std::vector<std::uint8_t>& bytes);
