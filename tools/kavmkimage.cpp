// Writes a sample .kav image for the demo, the benchmarks and end-to-end tests.
#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/ImageWriter.h"

int main(int argc, char** argv) {
  CLI::App app{"kavmkimage: writes a sample KAV firmware image"};
  std::string model = "60";
  std::uint32_t length = 0;
  bool highSpeed = false;
  bool legacy = false;
  std::uint32_t base = 0;
  std::uint32_t seed = 1;
  std::string out;
  app.add_option("--model", model, "two model characters of the typed header")->default_val("60");
  app.add_flag("--high-speed", highSpeed, "type letter \"m\": any base and length");
  app.add_flag("--legacy", legacy, "legacy header (model 50)");
  app.add_option("--length", length, "body length in bytes (normal images end at 0xFA000)")
      ->required();
  app.add_option("--base", base, "base address of a high-speed image (a multiple of 256)");
  app.add_option("--seed", seed, "varies the body's bytes");
  app.add_option("OUT", out, "file to write")->required();
  // Returns from main here when the arguments do not parse or help was asked for.
  CLI11_PARSE(app, argc, argv);
  // The model fills the first two of the form's five bytes; another size would shift the letters
  // after it.
  if (model.size() != 2) {
    std::cerr << "--model takes exactly two characters\n";
    return 64;
  }

  // Starts from a normal image and lets the flags override it. High-speed is applied last, so its
  // form wins when both flags are given.
  ImageFileLayout layout = NormalImage(model, length);
  if (legacy) layout.form = LegacyForm;
  if (highSpeed) {
    layout.form = model + "FIm";
    // Base 0x80000 becomes baseLow 0x00 and baseHigh 0x08; bits 0..7 have no place in the header.
    layout.baseLow = static_cast<std::uint8_t>(base >> 8);
    layout.baseHigh = static_cast<std::uint8_t>(base >> 16);
  }
  layout.seed = seed;
  if (!WriteBytes(out, MakeImageFile(layout))) {
    std::cerr << "cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
