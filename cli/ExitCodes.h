#pragma once

// Exit codes of kavflash, for scripts.
enum ExitCode : int {
  ExitSuccess = 0,
  ExitFailed = 1,
  ExitCancelled = 2,
  ExitImageRefused = 3,
  ExitUsage = 64,
};
