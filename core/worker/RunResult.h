#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/protocol/BootCommand.h"
#include "core/worker/Completion.h"

// The line's trouble in one run: what the protocol's retries absorbed. Counting
// changes nothing on the wire.
struct TLineTrouble {
  // Probes ProbeDevice sent until the device answered (or it gave up).
  std::uint32_t probeTries = 0;
  // Blocks whose write-buffer command was acknowledged.
  std::uint32_t blocks = 0;
  // Per command kind: acknowledgements that did not come or were wrong, and frames sent
  // again after one (for write-buffer, the blocks sent again).
  std::array<std::uint32_t, BootCommandKinds> missedAcks{};
  std::array<std::uint32_t, BootCommandKinds> resends{};
};

// How one run ended, as one value: made by the worker when its run is over and handed to
// the front end in the final synchronized call, so that a front end that follows many runs
// (the command line, a station) reads no global after the run.
struct TRunResult {
  UpdateOutcome outcome = UpdateOutcome::Success;
  // The one text that ended the run; empty unless it failed.
  std::string errorText;
  // The port could not be opened at all.
  bool portNotOpened = false;
  // Why a failed run failed beyond its error text, in a few English words: the port not
  // opened or its adapter gone, or a front end's own check of the unit; empty otherwise.
  std::string problem;
  // The version line the application firmware reported before the update, and the one
  // read back after it: the device's bytes (code page 932).
  std::string versionBefore;
  std::string versionAfter;
  // The model code the device named; 0 when it named none.
  std::int32_t deviceModel = 0;
  // The speed at which the application firmware first answered; 0 when it never did.
  std::int32_t firstAppBaudRate = 0;
  TLineTrouble lineTrouble;
};
