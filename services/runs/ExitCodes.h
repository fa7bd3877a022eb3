#pragma once

// Exit codes of kavflash, for scripts.
enum ExitCode : int {
  ExitSuccess = 0,
  ExitFailed = 1,
  ExitCancelled = 2,
  ExitImageRefused = 3,
  // The record store could not be opened or read, or was written by a newer kavflash.
  ExitRecords = 4,
  // A job refused (its signature, its manifest or its image), or a bare image where only
  // jobs are taken (production mode).
  ExitJobRefused = 5,
  // A unit's serial refused: not as the job's pattern has it, or already updated.
  ExitUnitRefused = 6,
  ExitUsage = 64,
};
