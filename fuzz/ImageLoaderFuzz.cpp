// libFuzzer target: any file handed to the image loader. Sanitizers catch reads past
// the file and writes past the buffer; the checks below catch a wrong acceptance.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/update/CommState.h"
#include "core/update/FirmwareImage.h"

namespace {

// The input is a file in memory, opened by the loader through its /proc path: a file on
// disk cost a truncation and block I/O per input, nearly all of the fuzzer's time.
int ScratchFile() {
  static const int fd = ::memfd_create("kavfuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = ScratchFile();
  const auto length = static_cast<off_t>(size);
  if (::ftruncate(fd, length) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  if (LoadFirmwareImage(path)) {
    const bool sizeFits = size >= 16u + ImageLength;
    const bool lengthFits = ImageLength >= 1024 && ImageLength <= MaxImageLength;
    const bool endFits = ImageHighSpeed || ImageBaseAddress + ImageLength == 0xFA000;
    if (!sizeFits || !lengthFits || !endFits || ImageModel == 0) std::abort();
  }
  return 0;
}
