/*
 * Picks the process's serial platform: the installed pointer, or OsPlatform's when that is null.
 */
#include <atomic>

#include "platform/os/OsPlatform.h"
#include "platform/os/SerialPlatform.h"

namespace os {

namespace {
std::atomic<SerialPlatform*> installed{nullptr};
}  // namespace

SerialPlatform& Platform() {
  SerialPlatform* chosen = installed.load(std::memory_order_acquire);
  return chosen != nullptr ? *chosen : OsPlatform();
}

// Stores only the pointer, so the caller's object must outlive its use.
void InstallPlatform(SerialPlatform* platform) {
  installed.store(platform, std::memory_order_release);
}

}  // namespace os
