#include "services/station/ImageCopies.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "platform/host/Files.h"

namespace {

namespace fs = std::filesystem;

// An operating system's error text, as the command line's reasons are written.
std::string Lowercased(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

// Where the temporary folder is looked for, to name it when it cannot be used.
std::string TemporaryFolderName() {
  for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    if (const char* value = std::getenv(variable); value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

// Writes the image, header and body as they were checked and nothing past them. Empty when
// written, else the path and the cause.
std::string SaveCheckedImage(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  if (file.flush()) return {};
  return host::Utf8OfPath(path) + ": " + Lowercased(std::strerror(errno));
}

}  // namespace

PrivateFolder::PrivateFolder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) {
    problem_ = TemporaryFolderName() + ": " + Lowercased(error.message());
    return;
  }
  std::random_device random;
  for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
    const fs::path candidate = base / ("kav-station-" + std::to_string(random()));
    if (fs::create_directory(candidate, error) && !error) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, error);
      path_ = candidate;
    } else if (error) {
      problem_ = host::Utf8OfPath(candidate) + ": " + Lowercased(error.message());
      return;
    }
  }
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

Result<std::vector<std::string>> CopyImageForPorts(const PrivateFolder& folder,
                                                   const CheckedImage& image, std::size_t ports) {
  if (folder.Path().empty()) {
    return Refused("cannot make a folder for the ports' copies of the image in " +
                   folder.Problem());
  }
  std::vector<std::string> copies;
  for (std::size_t i = 0; i < ports; ++i) {
    const fs::path copy = folder.Path() / ("port-" + std::to_string(i) + ".kav");
    if (std::string problem = SaveCheckedImage(copy, image.bytes); !problem.empty()) {
      return Refused("cannot copy the image for the ports' runs: " + problem);
    }
    copies.push_back(host::Utf8OfPath(copy));
  }
  return copies;
}

Result<std::string> SaveUnitImage(const PrivateFolder& folder,
                                  const std::vector<std::uint8_t>& bytes) {
  if (folder.Path().empty()) {
    return Refused("cannot make a folder for the units' images in " + folder.Problem());
  }
  const fs::path copy = folder.Path() / "unit.kav";
  if (std::string problem = SaveCheckedImage(copy, bytes); !problem.empty()) {
    return Refused("cannot write the unit's image: " + problem);
  }
  return host::Utf8OfPath(copy);
}
