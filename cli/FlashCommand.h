#pragma once

#include <string>

struct FlashOptions {
  std::string port;
  std::string image;
  bool repeat = false;
  bool json = false;
};

// `kavflash flash`: one update run (or one per unit with --repeat) on the worker, as
// the wizard's start page starts it. Returns the exit code.
int RunFlash(const FlashOptions& options);
