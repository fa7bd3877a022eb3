#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Words.h"

// Reading an image file: an existing regular file, opened for reading only and held
// with no sharing while it is open, so that no other opener gets it meanwhile and a
// file another program holds is refused. Where a `cause` is asked for, a failure says
// why in a few English words ("permission denied", "input/output error").
namespace os {

using FileHandle = std::intptr_t;
inline constexpr FileHandle InvalidFileHandle = -1;
// The cause of a refused open when another program holds the file.
inline constexpr const char* HeldByAnotherProgram = Words("in use by another program");

FileHandle OpenFileExclusive(const std::string& path, std::string* cause = nullptr);
// Reads up to `count` bytes from the current position; fewer only at the end of the
// file. A read error counts as 0 bytes read.
std::uint32_t ReadFileBytes(FileHandle file, void* buffer, std::uint32_t count,
                            std::string* cause = nullptr);
void CloseFile(FileHandle file);

}  // namespace os
