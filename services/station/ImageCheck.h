#pragma once

#include <string>

// Loads the image at `path` into the update state as the wizard's file page does, and
// refuses a file larger than any image, whose start the loader would take for one. Empty
// when the image was accepted, else why not.
std::string LoadImageOrWhyNot(const std::string& path);
