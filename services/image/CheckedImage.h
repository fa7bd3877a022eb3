#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "services/result/Result.h"

// A firmware image as the loader checked it: what every program above the core passes
// around instead of reading the update state. Its bytes are what the ports' runs write.
struct CheckedImage {
  std::string file;  // as the operator named it
  std::int32_t model = 0;
  std::string modelName;
  std::uint32_t base = 0;
  std::uint32_t length = 0;  // of the body
  bool highSpeed = false;
  std::vector<std::uint8_t> bytes;  // header and body, the whole of a good file
  std::string sha256;               // of `bytes`, in lower-case hex
};

// The path that a path box's text names: Explorer's "copy as path" puts double quotes
// around it, which no Windows file name can hold, so one pair around the whole text goes.
std::string UnquotedPath(std::string_view text);

// Waits that many milliseconds.
using Pause = std::function<void(std::uint32_t)>;
void SleepFor(std::uint32_t ms);

// Loads the image at `path` (unquoted) into the update state as the wizard's file page
// does, and refuses a file larger than any image, whose start the loader would take for one.
// A file that another program holds is tried again after each `pause` for a second: another
// loader (a station's every port starting at once) holds it for a few milliseconds only.
Result<CheckedImage> CheckImage(const std::string& path, const Pause& pause = SleepFor);

// The image the update state holds now, loaded from `file` by the wizard itself.
CheckedImage LoadedImageAsChecked(const std::string& file);
