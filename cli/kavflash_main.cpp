// kavflash: the command-line firmware updater for benches and scripts.
#include <CLI/CLI.hpp>
#include <sstream>
#include <string>

#include "KavVersion.h"

#include "cli/FlashCommand.h"
#include "cli/ImageCommands.h"
#include "cli/Outcome.h"
#include "cli/PortsCommand.h"
#include "cli/TerminalText.h"
#include "host/Console.h"

// Binds the options of three subcommands to local variables, lets the parser fill them, then runs
// the one that was given and returns its exit code. The console session comes first and so
// outlives everything else here.
int main(int argc, char** argv) {
  const host::ConsoleSession console;
  CLI::App app{"kavflash: rewrites the firmware of a KAV device over a serial line"};
  app.set_version_flag("--version", std::string("kavflash ") + KavVersion);
  // Exactly one subcommand is required; none or two is a usage error.
  app.require_subcommand(1);
  // Usage errors quote the arguments, which may hold anything.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    // ShownText gets one line at a time and the line break is put back afterwards, so the message
    // keeps its layout.
    std::istringstream message(CLI::FailureMessage::simple(failed, error));
    std::string shown;
    for (std::string line; std::getline(message, line);) shown += ShownText(line) + "\n";
    return shown;
  });

  // The parser keeps references to these variables and writes to them in parse, so they must stay
  // in scope until then.
  std::string infoImage;
  bool infoJson = false;
  CLI::App* info = app.add_subcommand("info", "Check an image file and show what it holds");
  info->add_flag("--json", infoJson, "one JSON object on stdout");
  info->add_option("IMAGE", infoImage, "firmware image file (.kav)")->required();

  FlashOptions flash;
  CLI::App* flashCommand =
      app.add_subcommand("flash", "Rewrite the firmware of the KAV device on a serial port");
  flashCommand->add_option(
      "--port", flash.ports,
      "port name: COM1, /dev/ttyUSB0, a pty path, or a USB adapter as "
      "'ports' shows it: serial=FT4AB12, location=1-2.3; without it the only "
      "USB serial port; give it several times to update on every port at once");
  flashCommand->add_flag("--repeat", flash.repeat, "offer another unit after each one");
  flashCommand->add_flag("--continuous", flash.continuous,
                         "a bench fixture: update each unit put on the port, until Ctrl-C");
  // How a station starts each port's run; not for people.
  flashCommand->add_flag("--station-child", flash.stationChild)->group("");
  flashCommand->add_flag("--json", flash.json, "one JSON object per event on stdout");
  flashCommand->add_option("IMAGE", flash.image, "firmware image file (.kav)")->required();

  bool portsJson = false;
  CLI::App* ports = app.add_subcommand("ports", "List the serial ports of this machine");
  ports->add_flag("--json", portsJson, "one JSON array on stdout");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version also arrive here as exceptions, with code 0. exit prints the text that
    // belongs to the exception; its own nonzero codes are replaced by ExitUsage, so scripts see
    // one code for a wrong command line.
    const int shown = app.exit(e);
    return e.get_exit_code() == 0 ? shown : ExitUsage;
  }

  if (info->parsed()) return RunInfo(infoImage, infoJson);
  if (flashCommand->parsed()) return RunFlash(flash);
  if (ports->parsed()) return RunPorts(portsJson);
  return ExitUsage;
}
