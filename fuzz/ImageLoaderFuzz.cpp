// libFuzzer target: any file handed to the image loader. Sanitizers catch reads past
// the file and writes past the buffer; the checks below catch a wrong acceptance.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "update/CommState.h"
#include "update/FirmwareImage.h"

namespace {

std::string ScratchPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/kavfuzz-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchPath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  if (LoadFirmwareImage(path)) {
    const bool sizeFits = size >= 16u + ImageLength;
    const bool lengthFits = ImageLength >= 1024 && ImageLength <= MaxImageLength;
    const bool endFits = ImageHighSpeed || ImageBaseAddress + ImageLength == 0xFA000;
    if (!sizeFits || !lengthFits || !endFits || ImageModel == 0) std::abort();
  }
  return 0;
}
