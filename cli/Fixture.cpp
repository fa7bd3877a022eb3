#include "cli/Fixture.h"

#include <utility>

#include "os/SerialPlatform.h"
#include "protocol/Presence.h"
#include "protocol/SpeedIndex.h"
#include "serial/ComPort.h"

namespace {

// The speeds at which an application or bootloader answers a probe.
constexpr std::uint32_t ProbeSpeeds = 4;

}  // namespace

Fixture::Fixture(std::string portBoxText, std::function<void(const std::string&)> onProblem)
    : portPath_("\\\\.\\" + std::move(portBoxText)),
      onProblem_(std::move(onProblem)),
      knownSpeed_(BaseSpeed) {}

void Fixture::Open() {
  bool told = false;
  while (!ComOpen(portPath_)) {
    if (!told) onProblem_("COMポートが開けません");
    told = true;
    os::Platform().Sleep(1000);
  }
}

std::int32_t Fixture::NextOtherSpeed() {
  std::int32_t other = knownSpeed_;
  while (other == knownSpeed_) other = SpeedOfIndex[otherSpeed_++ % ProbeSpeeds];
  return other;
}

void Fixture::WaitForUnit() {
  Open();
  for (std::uint32_t round = 1;; ++round) {
    if (UnitAnswersAt(knownSpeed_)) break;
    // Every other round tries one of the other speeds, twice: a unit listening there
    // hears the probes at the known speed as garbage before the first one's CR.
    if (round % 2 != 0) continue;
    const std::int32_t other = NextOtherSpeed();
    if (UnitAnswersAt(other) || UnitAnswersAt(other)) {
      knownSpeed_ = other;
      break;
    }
  }
  ComClose();
}

void Fixture::WaitUntilTakenAway(std::int32_t speed) {
  if (speed != 0) knownSpeed_ = speed;
  Open();
  for (int silent = 0; silent < ProbesUntilTakenAway;) {
    silent = UnitAnswersAt(knownSpeed_) ? 0 : silent + 1;
  }
  ComClose();
}
