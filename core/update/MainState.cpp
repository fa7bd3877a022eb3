/*
 * Defines the cancel flag and run outcome; only the flag is atomic.
 */
#include "core/update/MainState.h"

std::atomic<bool> AbortRequested{false};
bool UpdateFailed = false;
std::string ErrorText;

void ResetMainState() {
  AbortRequested = false;
  UpdateFailed = false;
  ErrorText.clear();
}
