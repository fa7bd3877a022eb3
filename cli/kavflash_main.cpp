// kavflash: the command-line firmware updater for benches and scripts.
#include <CLI/CLI.hpp>

#include "cli/ExitCodes.h"
#include "cli/ImageCommands.h"

int main(int argc, char** argv) {
  CLI::App app{"kavflash: rewrites the firmware of a KAV device over a serial line"};
  app.require_subcommand(1);

  std::string infoImage;
  bool infoJson = false;
  CLI::App* info = app.add_subcommand("info", "Check an image file and show what it holds");
  info->add_flag("--json", infoJson, "one JSON object on stdout");
  info->add_option("IMAGE", infoImage, "firmware image file (.kav)")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int shown = app.exit(e);
    return e.get_exit_code() == 0 ? shown : ExitUsage;
  }

  if (info->parsed()) return RunInfo(infoImage, infoJson);
  return ExitUsage;
}
