#pragma once

#include <atomic>
#include <string>

// The Main module's share of the update state: the cancel request and the outcome of
// the last run. The worker of the latest run, CommThread, is declared with TComm.

// Set by Cancel on the GUI thread while the worker polls it.
extern std::atomic<bool> AbortRequested;
// Written by the worker before its final synchronized call, read inside it.
extern bool UpdateFailed;
extern std::string ErrorText;

// Every field back to its program-start value (tests).
void ResetMainState();
