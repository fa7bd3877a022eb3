// kavflash: the command-line firmware updater for benches and scripts.
#include <CLI/CLI.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "KavVersion.h"

#include "apps/kavflash/FlashCommand.h"
#include "apps/kavflash/ImageCommands.h"
#include "apps/kavflash/JobCommands.h"
#include "apps/kavflash/PortsCommand.h"
#include "apps/kavflash/ProgramLines.h"
#include "apps/kavflash/RecordsCommand.h"
#include "apps/kavflash/ServeCommand.h"
#include "platform/host/Console.h"
#include "platform/host/UserLanguage.h"
#include "services/ports/TypedPortName.h"
#include "services/runs/ExitCodes.h"
#include "services/text/Catalog.h"
#include "services/text/ShownText.h"

namespace {

// --help in the shown language: the descriptions are the catalog's, and so are the words
// that CLI11 puts around them, its own help flag's among them.
void SpeakHelpInShownLanguage(CLI::App& app) {
  // A subcommand takes over its parent's formatter when it is added, so labels set once on the
  // root app's formatter reach the help of every command. Each label is both CLI11's key and the
  // text looked up in the catalog.
  for (const char* label :
       {"Usage", "OPTIONS", "SUBCOMMAND", "Positionals", "REQUIRED", "Needs", "Excludes"}) {
    app.get_formatter()->label(label, Translated(label));
  }
  // Every subcommand's, theirs too (job check).
  std::vector<CLI::App*> apps = {&app};
  // Walked by index because the loop appends to the vector it reads, which may move its elements
  // and would invalidate an iterator. It starts with the root alone, the root adds its six
  // commands, and job then adds check: eight apps in the end.
  for (std::size_t i = 0; i < apps.size(); ++i) {
    // An empty filter makes CLI11 return the subcommands that are declared; the call without an
    // argument would return only those already parsed, and nothing has been parsed yet.
    for (CLI::App* subcommand : apps[i]->get_subcommands({})) {
      subcommand->group(Localized("Subcommands"));
      apps.push_back(subcommand);
    }
  }
  for (CLI::App* each : apps) {
    // Each subcommand gets a help flag of its own, made from its parent's when it is added, so the
    // new description has to be set on every app and not just on the root.
    each->get_help_ptr()->description(Localized("Print this help message and exit"));
    for (CLI::Option* option : each->get_options()) {
      // Only CLI11's default group is renamed. An option with an empty group is hidden from the
      // help, and giving it a group here would make --station-child and --units-recorded-in
      // visible.
      if (option->get_group() == "Options") option->group(Localized("Options"));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const host::ConsoleSession console;
  // The descriptions are translated while the commands are being declared, so the language has to
  // be chosen before the first Localized call below.
  SetShownLanguage(host::UserReadsJapanese() ? Language::Japanese : Language::English);
  CLI::App app{Localized("kavflash: rewrites the firmware of a KAV device over a serial line")};
  app.set_version_flag("--version", std::string("kavflash ") + KavVersion,
                       Localized("Display program version information and exit"));
  // A command line without a subcommand is a parse error and ends with ExitUsage; the dispatch
  // after the parse relies on this.
  app.require_subcommand(1);
  // Usage errors quote the arguments, which may hold anything; CLI11's words are in the
  // catalog.
  app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
    // CLI11 gives the message and its hint about --help as separate lines. Each is translated by
    // itself and then made fit to show; getline drops the line ends, so each line gets its own
    // back.
    std::istringstream message(CLI::FailureMessage::simple(failed, error));
    std::string shown;
    for (std::string line; std::getline(message, line);)
      shown += ShownText(Translated(line)) + "\n";
    return shown;
  });

  // CLI11 keeps references to the variables bound to options and writes to them during the parse.
  // These and the option structs below must therefore stay in main's scope until app.parse has
  // returned.
  std::string infoImage;
  bool infoJson = false;
  CLI::App* info =
      app.add_subcommand("info", Localized("Check an image file and show what it holds"));
  info->add_flag("--json", infoJson, Localized("one JSON object on stdout"));
  info->add_option("IMAGE", infoImage, Localized("firmware image file (.kav)"))->required();

  // CLI11 takes a check's refusal as its message, and no message as none.
  const auto recordPlace = [](const std::string& where) {
    // The check runs as part of the parse, so a refused place is a usage error and no command is
    // started. The records and serve commands use the same check for --from.
    return CheckRecordPlace(where).Reason();
  };

  FlashOptions flash;
  CLI::App* flashCommand = app.add_subcommand(
      "flash", Localized("Rewrite the firmware of the KAV device on a serial port"));
  flashCommand->add_option(
      "--port", flash.ports,
      Localized("port name: COM1, /dev/ttyUSB0, a pty path, or a USB adapter as "
                "'ports' shows it: serial=FT4AB12, location=1-2.3; without it the only "
                "USB serial port; give it several times to update on every port at once"));
  flashCommand->add_flag("--repeat", flash.repeat, Localized("offer another unit after each one"));
  flashCommand->add_flag(
      "--continuous", flash.continuous,
      Localized("a bench fixture: update each unit put on the port, until Ctrl-C"));
  // How a station starts each port's run; not for people.
  flashCommand->add_flag("--station-child", flash.stationChild)->group("");
  flashCommand->add_flag("--json", flash.json, Localized("one JSON object per event on stdout"));
  // The option is kept because its value cannot tell everything: --record may come without one,
  // which asks for the default file. Whether it was given at all is read from its count after the
  // parse.
  CLI::Option* record =
      flashCommand
          ->add_option(
              "--record", flash.recordIn,
              Localized("keep a record of every unit: in the default file (without a value), "
                        "an SQLite FILE, or a PostgreSQL server postgresql://user@host/db"))
          ->expected(0, 1)
          ->check(recordPlace);
  // Spooled records wait for a record server, so --spool without --record is refused by the parse.
  flashCommand
      ->add_flag("--spool", flash.spool,
                 Localized("with a record server that cannot be reached, keep records on this "
                           "machine until it can, instead of not starting"))
      ->needs(record);
  flashCommand->add_option(
      "--trace", flash.trace,
      Localized("write what goes over the line into FILE (a station: one file per "
                "port, the port in its name)"));
  bool flashJob = false;
  flashCommand->add_flag("--job", flashJob,
                         Localized("IMAGE is a signed job (NAME.kavjob): its image, checked "
                                   "against its signature before any port is opened"));
  // Kept so that --ask-unit can exclude it: one takes a single serial from the command line, the
  // other reads a serial for each unit.
  CLI::Option* unit = flashCommand->add_option(
      "--unit", flash.unit, Localized("the serial on the unit's label, kept in its record"));
  flashCommand
      ->add_flag("--ask-unit", flash.askUnit,
                 Localized("read each unit's serial (its label, scanned) before the unit is "
                           "touched: a line of the standard input; with several --port, "
                           "PORT=SERIAL gives it to that port, PORT= takes back the serial "
                           "given to PORT until its unit is written, = alone the scan kept for "
                           "the next port"))
      ->excludes(unit);
  // The empty group keeps this option out of the help. Its count is read after the parse, as
  // --record's is, so that being given is told apart from its value.
  CLI::Option* unitsRecordedIn =
      flashCommand->add_option("--units-recorded-in", flash.unitsRecordedIn)->group("");
  flashCommand->add_flag("--again", flash.again,
                         Localized("update a unit that the records show already updated with "
                                   "this job or image"));
  // A station's run of a job has the station's copy of its image after it.
  std::vector<std::string> flashFiles;
  // One or two names are accepted and a third is a parse error. What the names stand for depends
  // on --job, so TakeFlashFiles sorts them out after the parse, when that flag is known.
  flashCommand->add_option("IMAGE", flashFiles, Localized("firmware image file (.kav)"))
      ->required()
      ->expected(1, 2);

  std::string checkedJob;
  CLI::App* job =
      app.add_subcommand("job", Localized("Production jobs: signed manifests of an image"));
  // The word job alone does nothing: without check after it the parse fails. That is why the
  // dispatch below asks jobCheck, and not job, whether it was parsed.
  job->require_subcommand(1);
  CLI::App* jobCheck =
      job->add_subcommand("check", Localized("Verify a job's signature and image, and show what "
                                             "it holds"));
  jobCheck->add_option("JOB", checkedJob, Localized("the job's manifest (NAME.kavjob)"))
      ->required();

  RecordsOptions records;
  CLI::App* recordsCommand =
      app.add_subcommand("records", Localized("Show the units that kavflash --record has kept"));
  recordsCommand
      ->add_option("--from", records.from,
                   Localized("the record file or server (default: the file that --record "
                             "keeps without a value)"))
      ->check(recordPlace);
  recordsCommand->add_option("--since", records.since,
                             Localized("units started at or after this time: local 2026-12-17 or "
                                       "2026-12-17 08:02:11, or 2026-12-17T08:02:11Z (or +09:00)"));
  recordsCommand->add_option("--until", records.until,
                             Localized("units started before this time, in the forms of --since"));
  recordsCommand->add_option("--port", records.filter.port, Localized("units on this port"));
  recordsCommand->add_option("--serial", records.filter.serial,
                             Localized("units on the USB adapter with this serial number"));
  recordsCommand->add_option("--outcome", records.outcome, OutcomeHelp());
  recordsCommand->add_option(
      "--image", records.filter.image,
      Localized("units updated with this image: its file name or the start of "
                "its SHA-256"));
  recordsCommand->add_option("--job", records.filter.job,
                             Localized("units run from the job of this name"));
  recordsCommand->add_option("--unit", records.filter.unit,
                             Localized("the attempts of the unit with this serial on its label"));
  recordsCommand->add_flag("--summary", records.summary,
                           Localized("per adapter (or port): units, failures and missed "
                                     "acknowledgements per 1000 blocks"));
  bool recordsCsv = false;
  bool recordsJson = false;
  // Kept for the two rules below: --json cannot be given together with --csv, and --bom or
  // --no-bom only makes sense with it.
  CLI::Option* csv = recordsCommand->add_flag(
      "--csv", recordsCsv, Localized("CSV on stdout, every field, times in UTC as stored"));
  recordsCommand
      ->add_flag("--json", recordsJson,
                 Localized("one JSON array on stdout, times in UTC as stored"))
      ->excludes(csv);
  // CLI11 sets a flag's optional to false when the flag is not given, which would take the
  // default away: the choice is made only by a flag given (--bom counts 1, --no-bom -1).
  recordsCommand
      ->add_flag_function(
          "--bom,!--no-bom", [&records](std::int64_t given) { records.byteOrderMark = given > 0; },
          Localized("with --csv: begin with the UTF-8 byte-order mark, so that Excel reads the "
                    "text as UTF-8, not Shift-JIS (default: on Windows when stdout is not a "
                    "console)"))
      ->needs(csv);

  ServeOptions serve;
  CLI::App* serveCommand = app.add_subcommand(
      "serve", Localized("Serve the records as the line's web page and a JSON API, read-only"));
  serveCommand
      ->add_option("--from", serve.from,
                   Localized("the record file or server (default: the file that --record "
                             "keeps without a value)"))
      ->check(recordPlace);
  serveCommand->add_option("--listen", serve.listen,
                           Localized("HOST:PORT to listen on (default 127.0.0.1:8080); any "
                                     "address but this machine's own needs --token-file"));
  serveCommand->add_option(
      "--token-file", serve.tokenFile,
      Localized("a file holding the secret that browsers and the API must send"));
  serveCommand->add_option("--shift", serve.shifts,
                           Localized("a shift as NAME=HH:MM-HH:MM on the local clock, once per "
                                     "shift (default: day=08:00-20:00 and night=20:00-08:00)"));

  bool portsJson = false;
  CLI::App* ports = app.add_subcommand("ports", Localized("List the serial ports of this machine"));
  ports->add_flag("--json", portsJson, Localized("one JSON array on stdout"));
  // Has to come after the last command and option are declared, since it walks what exists now;
  // anything added later would keep CLI11's own English headings.
  SpeakHelpInShownLanguage(app);

  // As UTF-8 on every system: a file name typed in any script reaches the records intact.
  std::vector<std::string> arguments = host::ProgramArguments(argc, argv);
  // These pointers lead into the strings of arguments, which must be neither changed nor destroyed
  // before the parse is over. CLI11 takes the first word as the program's name and parses from the
  // second.
  std::vector<char*> words;
  for (std::string& argument : arguments) words.push_back(argument.data());
  try {
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::ParseError& e) {
    // Help and version requests also arrive here as exceptions, with exit code 0. app.exit prints
    // the text for either case and returns the code; a real error's code, such as CLI11's 106 for
    // a missing required option, is replaced by ExitUsage so that scripts see one code for wrong
    // usage.
    const int shown = app.exit(e);
    return e.get_exit_code() == 0 ? shown : ExitUsage;
  }

  if (info->parsed()) return RunInfo(infoImage, infoJson);
  if (jobCheck->parsed()) return RunJobCheck(checkedJob);
  if (flashCommand->parsed()) {
    // True for --record with or without a value; recordIn alone would not show the difference
    // between the default file and no record.
    flash.record = record->count() > 0;
    // Port names are rewritten in place before RunFlash gets them. The records filter below goes
    // through the same function, so that a port typed the same way means the same in both
    // commands.
    for (std::string& port : flash.ports) port = TypedPortName(port);
    flash.unitsRecorded = unitsRecordedIn->count() > 0;
    // Files that do not fit together are a usage error, reported with their reason before RunFlash
    // is called.
    if (const Result<> files = TakeFlashFiles(flashFiles, flashJob, flash); !files) {
      PrintProgramLine(files.Reason());
      return ExitUsage;
    }
    return RunFlash(flash);
  }
  if (recordsCommand->parsed()) {
    // An empty name means that no port was asked for, and is left as it is.
    if (!records.filter.port.empty()) records.filter.port = TypedPortName(records.filter.port);
    // The parse has refused --csv together with --json, so the order of these tests decides
    // nothing; with neither flag the records are shown as a table.
    records.form = recordsCsv    ? RecordsForm::Csv
                   : recordsJson ? RecordsForm::Json
                                 : RecordsForm::Table;
    return RunRecords(records);
  }
  if (serveCommand->parsed()) return RunServe(serve);
  if (ports->parsed()) return RunPorts(portsJson);
  // Each command declared above has returned by now. This is reached only when a new command is
  // added without a line of its own in this dispatch.
  return ExitUsage;
}
