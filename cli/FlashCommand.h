#pragma once

#include <string>

struct FlashOptions {
  std::string port;
  std::string image;
  bool repeat = false;
  bool json = false;
};

// `kavflash flash`: one update run (or one per unit with --repeat) on the worker, as
// the wizard's start page starts it. Without a port it takes the only USB serial port.
// Returns the exit code.
int RunFlash(FlashOptions options);
