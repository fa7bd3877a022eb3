#include "services/ports/Fixture.h"

#include <utility>

#include "core/protocol/Presence.h"
#include "core/protocol/SpeedIndex.h"
#include "core/serial/ComPort.h"
#include "platform/os/SerialPlatform.h"

namespace {

// The speeds at which an application or bootloader answers a probe.
constexpr std::uint32_t ProbeSpeeds = 4;

}  // namespace

Fixture::Fixture(std::string named, std::function<void(const std::string&)> onProblem,
                 PresentPorts present)
    : named_(std::move(named)),
      onProblem_(std::move(onProblem)),
      present_(std::move(present)),
      knownSpeed_(BaseSpeed) {}

bool Fixture::Open(const std::function<bool()>& leave) {
  for (std::string told;; os::Platform().Sleep(1000)) {
    if (leave()) return false;
    const Result<std::string> lookup = LookUpPort(named_, present_);
    std::string reason = lookup.Reason();
    if (lookup) {
      device_ = *lookup;
      if (ComOpen("\\\\.\\" + device_)) break;
      const os::OpenFailure failure = os::Platform().LastOpenFailure();
      if (failure.lasting && !opened_) return false;
      reason = failure.reason;
    }
    // An adapter not plugged in, or plugged in twice, is waited out like a missing port.
    const std::string problem =
        "COMポートが開けません" + (reason.empty() ? "" : " (" + reason + ")");
    if (problem != told) onProblem_(problem);
    told = problem;
  }
  opened_ = true;
  return true;
}

std::int32_t Fixture::NextOtherSpeed() {
  std::int32_t other = knownSpeed_;
  while (other == knownSpeed_) other = SpeedOfIndex[otherSpeed_++ % ProbeSpeeds];
  return other;
}

bool Fixture::KeepOpen(const std::function<bool()>& leave) {
  if (!ComDeviceGone) return true;
  ComClose();
  return Open(leave);
}

bool Fixture::WaitForUnit(const std::function<bool()>& leave) {
  if (!Open(leave)) return false;
  for (std::uint32_t round = 1;; ++round) {
    if (leave()) {
      ComClose();
      return false;
    }
    if (!KeepOpen(leave)) return false;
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
  return true;
}

void Fixture::WaitUntilTakenAway(std::int32_t speed, const std::string& versionLine) {
  const auto stay = [] { return false; };
  if (speed != 0) knownSpeed_ = speed;
  if (!Open(stay)) return;
  // A unit swapped faster than the probes can hear it gone still tells itself apart.
  const bool known = !versionLine.empty();
  for (int silent = 0; silent < ProbesUntilTakenAway;) {
    // Probes into a pulled adapter say nothing of the unit, which may still be on the
    // fixture: the count starts again once the adapter is back.
    if (ComDeviceGone) silent = 0;
    if (!KeepOpen(stay)) return;
    const UnitAnswer answer = UnitAnswerAt(knownSpeed_, known);
    if (answer.who == Answerer::Nobody) {
      ++silent;
      continue;
    }
    silent = 0;
    const bool another = answer.who == Answerer::Bootloader ||
                         (!answer.versionLine.empty() && answer.versionLine != versionLine);
    if (known && another) break;
  }
  ComClose();
}
