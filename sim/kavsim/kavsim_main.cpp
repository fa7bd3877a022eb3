// kavsim: a simulated KAV device behind a pseudo-terminal, for end-to-end runs of the
// updater without hardware, or a bench fixture that several units are put on in turn. The
// first line on stdout is the path of the terminal to open; it stays valid for every unit.

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "KavVersion.h"
#include "sim/device/SimDevice.h"
#include "sim/device/SimFixture.h"
#include "sim/kavsim/Pty.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t removalRequested = 0;

void RequestStop(int) { stopRequested = 1; }
void RequestRemoval(int) { removalRequested = 1; }

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  action.sa_handler = RequestRemoval;
  sigaction(SIGUSR1, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Closing the master at the end hangs up the slave, our controlling terminal.
  signal(SIGHUP, SIG_IGN);
}

// A symbolic link to the slave for hosts that want a fixed name. A stale link from an
// earlier run is replaced; any other file at that path is left alone.
bool MakeLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(link, error))) fs::remove(link, error);
  fs::create_symlink(target, link, error);
  if (error) std::cerr << "kavsim: cannot link " << link << ": " << error.message() << "\n";
  return !error;
}

struct Settings {
  int model = 60;
  std::string version, newVersion, revision, bootModel;
  std::vector<std::uint32_t> dropAcks, corruptAcks;
  std::string link, log;
  std::vector<std::string> expect;
  std::uint32_t units = 1, removeAfterMs = 1500;
};

// Microseconds since kavsim started: the clock of the fixture and of the log.
class Clock {
 public:
  std::uint64_t Now() const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - start_)
                                          .count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Compares units' flash with the expected images (unit N with the Nth, the last for the
// units after it) and prints one verdict line for each; a lone device's lines carry no unit
// number.
class FlashCheck {
 public:
  FlashCheck(std::vector<std::string> images, bool numbered)
      : images_(std::move(images)), numbered_(numbered) {}

  void Compare(std::uint32_t unit, const sim::SimDevice& device) {
    ++compared_;
    const std::string prefix = numbered_ ? "unit " + std::to_string(unit) + ": " : "";
    const std::string& image =
        images_[std::min<std::size_t>(unit == 0 ? 0 : unit - 1, images_.size() - 1)];
    std::string why;
    if (device.FlashMatches(image, &why)) {
      std::cout << prefix << "flash matches " << image << std::endl;
    } else {
      ++failed_;
      std::cout << prefix << "flash differs from " << image << ": " << why << std::endl;
    }
  }
  // True when units were compared and all matched; says so when none was.
  bool Passed() const {
    if (compared_ == 0)
      std::cout << "no unit had blocks written to compare with " << images_.front() << std::endl;
    return compared_ > 0 && failed_ == 0;
  }

 private:
  std::vector<std::string> images_;
  bool numbered_;
  int compared_ = 0;
  int failed_ = 0;
};

bool Written(const sim::SimDevice& device) { return device.Counters().blocksWritten > 0; }

// Serves the fixture until SIGINT or SIGTERM. False when the terminal failed.
bool Serve(sim::Pty& pty, sim::SimFixture& fixture, const Clock& clock) {
  // Bounds a wait so that a stop request is seen soon.
  constexpr std::uint64_t MaxWaitUs = 50'000;
  // A process woken by its timer runs tens of microseconds late (more under a hypervisor),
  // and every reply would be that late. So a wait for a byte that is due sleeps only until
  // this long before it, and spends the rest polling the terminal without sleeping.
  constexpr std::uint64_t SpinUs = 200;
  const auto now = [&clock] { return clock.Now(); };
  std::uint8_t input[512];
  std::vector<testsupport::SentByte> sent;
  std::vector<std::uint8_t> output;
  while (stopRequested == 0) {
    if (removalRequested != 0) {
      removalRequested = 0;
      fixture.RemoveNow(now(), "on request");
    }
    const std::uint64_t before = now();
    const std::optional<std::uint64_t> sendAt = fixture.NextSendTime(before);
    const std::optional<std::uint64_t> changeAt = fixture.NextChangeTime(before);
    const std::optional<std::uint64_t> due = sendAt && changeAt ? std::min(*sendAt, *changeAt)
                                             : sendAt           ? sendAt
                                                                : changeAt;
    const std::uint64_t sleep = !due                     ? MaxWaitUs
                                : *due > before + SpinUs ? *due - before - SpinUs
                                                         : 0;
    const int count = pty.Read(input, sizeof input, std::min(sleep, MaxWaitUs));
    if (count < 0) return false;
    if (count > 0) {
      fixture.Receive(now(), std::span(input, static_cast<std::size_t>(count)), pty.HostBaud());
    }
    sent.clear();
    fixture.TakeSent(now(), sent, pty.HostBaud());
    if (sent.empty()) continue;
    output.clear();
    for (const testsupport::SentByte& byte : sent) output.push_back(byte.value);
    pty.Write(output.data(), output.size());
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "kavsim: a simulated KAV device (application firmware and bootloader) behind a "
      "pseudo-terminal. Prints the terminal's path on the first line of stdout and serves "
      "until SIGINT or SIGTERM. With --units it is a bench fixture: fresh units are put on "
      "one after another, each taken away after its update; SIGUSR1 takes the unit on the "
      "fixture away at once."};
  Settings settings;
  sim::SimOptions options;
  sim::FixtureOptions fixtureOptions;
  app.add_option("--model", settings.model,
                 "Model code of a consistent device: version line, revision and bootloader "
                 "characters follow from it (64 and 69 report KAV60 with revision 3.1 and 3.0)")
      ->check(CLI::Range(10, 999))
      ->capture_default_str();
  app.set_version_flag("--version", std::string("kavsim ") + KavVersion);
  auto* version = app.add_option("--version-line", settings.version,
                                 "Version line before the update (default from --model, e.g. "
                                 "\"KAV60 V1.00\")");
  auto* newVersion = app.add_option("--new-version", settings.newVersion,
                                    "Version line after the bootloader's restart (default from "
                                    "--model, e.g. \"KAV60 V2.00\")");
  auto* revision = app.add_option("--revision", settings.revision,
                                  "Answer to REVISION; ERROR for a device without one");
  auto* bootModel = app.add_option("--boot-model", settings.bootModel,
                                   "The two model characters of the bootloader's reply *BOOTExx");
  app.add_flag("--boot-err", options.bootErr, "The bootloader replies *BOOTERR");
  app.add_option("--app-speed", options.appBaud, "Line speed of the application firmware")
      ->check(CLI::IsMember({19200, 38400, 57600, 115200, 230400, 460800}))
      ->capture_default_str();
  app.add_option("--boot-speed", options.bootStartBaud,
                 "Line speed of the bootloader that the device starts in (--start-in-bootloader)")
      ->check(CLI::IsMember({19200, 38400, 57600, 115200, 230400, 460800}))
      ->capture_default_str();
  app.add_option("--boot-entry-delay", options.bootEntryDelayMs,
                 "ms from the update-mode request until the bootloader listens")
      ->capture_default_str();
  app.add_option("--app-start-delay", options.appStartDelayMs,
                 "ms from the restart command until the application listens")
      ->capture_default_str();
  app.add_option("--frame-timeout", options.frameTimeoutMs,
                 "ms after which a bootloader frame left incomplete is dropped")
      ->capture_default_str();
  app.add_flag("--pace", options.pace,
               "Each byte takes 10 bits at the line speed, in both directions");
  bool noGarbage = false;
  app.add_flag("--no-garbage", noGarbage,
               "Bytes at a speed other than the receiver's are lost instead of arriving as "
               "garbage");
  app.add_flag("--start-in-bootloader", options.startInBootloader,
               "Fault: the device starts in its bootloader");
  app.add_flag("--silent", options.silent, "Fault: the device never answers");
  app.add_flag("--never-boot", options.neverEntersBootloader,
               "Fault: the update-mode request is ignored");
  app.add_option("--drop-ack", settings.dropAcks,
                 "Fault: acknowledgement number N (from 1) is not sent; repeatable");
  app.add_option("--corrupt-ack", settings.corruptAcks,
                 "Fault: acknowledgement number N (from 1) is sent as *OK LF; repeatable");
  app.add_option("--ack-delay", options.ackDelayMs, "Fault: ms before each acknowledgement")
      ->capture_default_str();
  app.add_flag("--ignore-speed", options.ignoreSpeedChange,
               "Fault: the speed command is acknowledged but the speed stays");
  app.add_option("--unplug-after", options.unplugAfterBytes,
                 "Fault: the line goes dead both ways after N bytes from the host");
  app.add_option("--units", settings.units,
                 "Units put on the fixture one after another, each a fresh device with these "
                 "options; a lone unit (1) stays on after its update")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_option("--remove-after", settings.removeAfterMs,
                 "ms from an updated unit's restart (blocks written, application started "
                 "again) until it is taken away, with more than one unit")
      ->capture_default_str();
  app.add_option("--absent", fixtureOptions.absentMs,
                 "ms the fixture stays empty (nothing heard, nothing sent) before the next "
                 "unit is put on")
      ->capture_default_str();
  app.add_option("--link", settings.link, "Also make a symbolic link to the terminal here");
  app.add_option("--expect", settings.expect,
                 "On exit compare the flash with this .kav image; exit code 0 only on a match. "
                 "With several units, each unit that had blocks written is compared when it is "
                 "taken away (and at exit), one line per unit; given again, each unit is "
                 "compared with its own: unit N with the Nth image, later units with the last");
  app.add_option("--log", settings.log,
                 "Write one JSON line per device event to this file, \"t\" in microseconds since "
                 "kavsim started");
  CLI11_PARSE(app, argc, argv);

  options.wrongSpeedGarbage = !noGarbage;
  const sim::SimOptions model = sim::SimOptions::ForModel(settings.model);
  options.versionLine = *version ? settings.version : model.versionLine;
  options.newVersionLine = *newVersion ? settings.newVersion : model.newVersionLine;
  options.revisionLine = *revision ? settings.revision : model.revisionLine;
  options.bootModel = *bootModel ? settings.bootModel : model.bootModel;
  options.dropAcks.insert(settings.dropAcks.begin(), settings.dropAcks.end());
  options.corruptAcks.insert(settings.corruptAcks.begin(), settings.corruptAcks.end());

  InstallSignalHandlers();
  // Our own session, so that no terminal we open can become our controlling one. This
  // fails harmlessly when we already lead a process group (started from a shell).
  setsid();

  fixtureOptions.units = settings.units;
  if (settings.units > 1)
    fixtureOptions.removeAfterMs = settings.removeAfterMs;
  else
    fixtureOptions.removeAfterMs.reset();
  const Clock clock;
  sim::SimFixture fixture(options, fixtureOptions, clock.Now());
  FlashCheck check(settings.expect, settings.units > 1);
  if (!settings.expect.empty()) {
    fixture.SetRemovalHandler([&check](std::uint32_t unit, const sim::SimDevice& device) {
      if (Written(device)) check.Compare(unit, device);
    });
  }
  std::ofstream log;
  if (!settings.log.empty()) {
    log.open(settings.log);
    if (!log) {
      std::cerr << "kavsim: cannot write " << settings.log << "\n";
      return 1;
    }
    fixture.SetEventHandler(
        [&log](const sim::SimEvent& event) { log << sim::EventToJson(event) << std::endl; });
  }

  sim::Pty pty;
  if (const Result<> opened = pty.Open(); !opened) {
    std::cerr << "kavsim: " << opened.Reason() << "\n";
    return 1;
  }
  // The path goes out last: a host that has read it finds everything in place.
  if (!settings.link.empty() && !MakeLink(settings.link, pty.SlavePath())) return 1;
  std::cout << pty.SlavePath() << std::endl;

  const bool served = Serve(pty, fixture, clock);
  if (!settings.link.empty()) {
    std::error_code ignored;
    std::filesystem::remove(settings.link, ignored);
  }
  if (!served) std::cerr << "kavsim: the terminal failed\n";
  if (settings.expect.empty()) return served ? 0 : 1;

  // A lone device is compared even unwritten, so that an update that never came fails.
  fixture.Advance(clock.Now());
  const sim::SimDevice* unit = fixture.Unit();
  if (unit && (Written(*unit) || settings.units == 1)) check.Compare(fixture.UnitNumber(), *unit);
  return check.Passed() && served ? 0 : 1;
}
