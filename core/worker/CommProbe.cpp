#include <array>
#include <cstring>

#include "core/protocol/SpeedIndex.h"
#include "core/serial/ComPort.h"
#include "core/update/ModelCode.h"
#include "core/worker/Comm.h"
#include "platform/os/SerialPlatform.h"

namespace {

constexpr std::uint8_t CR = 0x0D;
constexpr int ProbeSpeeds = 4;
constexpr int ProbeTries = 3;
constexpr std::int32_t BootErrModelCode = 50;

// The reply place: the probe's CR goes out from its first byte and every reply is
// read back into it, so a read cut short by a cancel never looks like a reply.
using ReplyPlace = std::array<std::uint8_t, 8>;

bool SendProbe(ReplyPlace& place) {
  place[0] = CR;
  return ComWrite(place.data(), 1);
}

// "*" then eight bytes: "BOOTERR" CR, or "BOOTE", two model characters and CR.
bool ReadBootReply(ReplyPlace& place) {
  return ComRead(place.data(), 1) && place[0] == '*' && ComRead(place.data(), 8) &&
         std::memcmp(place.data(), "BOOTE", 5) == 0 && place[7] == CR;
}

bool IsBootErr(const ReplyPlace& place) { return std::memcmp(place.data(), "BOOTERR\r", 8) == 0; }

}  // namespace

std::int32_t TComm::ProbeDevice() {
  const std::uint32_t savedTimeout = ComTimeout;
  ComTimeout = 50;
  FBaudRate = 0;
  FAppBaudRate = 0;
  std::int32_t result = -1;
  ReplyPlace place{};

  // One scan over the probe speeds; `hear` reads a reply and sets the result. True
  // when the scan ends the probe: a reply was heard or a write failed.
  const auto scan = [&](const auto& hear) {
    for (int index = 0; index < ProbeSpeeds; ++index) {
      FBaudRate = SpeedOfIndex[index];
      ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(FBaudRate));
      for (int attempt = 0; attempt < ProbeTries; ++attempt) {
        os::Platform().Sleep(50);
        os::Platform().Purge(ComHandle);
        ++FLineTrouble.probeTries;
        if (!SendProbe(place) || hear()) return true;
      }
    }
    return false;
  };

  const bool ended = scan([&] {
    if (!ComRead(place.data(), 1) || place[0] != 'O') return false;
    if (!ComRead(place.data(), 2) || place[0] != 'K' || place[1] != CR) return false;
    FAppBaudRate = FBaudRate;
    result = 0;
    return true;
  });
  if (!ended) {
    scan([&] {
      if (!ReadBootReply(place)) return false;
      result = IsBootErr(place) ? BootErrModelCode : DecodeModelCode(place[5], place[6]);
      return true;
    });
  }

  ComTimeout = savedTimeout;
  return result;
}

std::int32_t TComm::FindBootloaderSpeed(std::uint32_t preferredIndex) {
  const std::uint32_t savedTimeout = ComTimeout;
  ComTimeout = 100;
  FBootBaudRate = FBaudRate;
  std::int32_t result = -1;
  ReplyPlace place{};

  const std::uint32_t passes[] = {preferredIndex, 0, 1, 2, 3, 4, 5};
  for (const std::uint32_t index : passes) {
    if (index < SpeedOfIndex.size()) FBootBaudRate = SpeedOfIndex[index];
    ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(FBootBaudRate));
    os::Platform().Sleep(200);
    os::Platform().Purge(ComHandle);
    os::Platform().Sleep(100);
    if (!SendProbe(place)) break;
    if (ReadBootReply(place)) {
      result = static_cast<std::int32_t>(index);
      break;
    }
  }

  ComTimeout = savedTimeout;
  return result;
}
