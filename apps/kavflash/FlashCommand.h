#pragma once

#include "apps/kavflash/FlashOptions.h"

// `kavflash flash`: one update run (or one per unit with --repeat or --continuous) on the
// worker, as the wizard's start page starts it; with several ports, a station that runs
// one child per port. Without a port it takes the only USB serial port. Returns the exit
// code.
int RunFlash(FlashOptions options);
