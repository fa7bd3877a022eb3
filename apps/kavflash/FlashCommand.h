#pragma once

#include <string>
#include <vector>

#include "apps/kavflash/FlashOptions.h"
#include "services/result/Result.h"

// The files `kavflash flash` was given into `options`: an image, or with `job` a job (and for
// a station's run, the station's copy of its image after it). Refused for a file too many.
Result<> TakeFlashFiles(const std::vector<std::string>& files, bool job, FlashOptions& options);

// `kavflash flash`: one update run (or one per unit with --repeat or --continuous) on the
// worker, as the wizard's start page starts it; with several ports, a station that runs
// one child per port. Without a port it takes the only USB serial port. Returns the exit
// code.
int RunFlash(FlashOptions options);
