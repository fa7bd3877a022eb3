#include <optional>

#include "UpdateModeCode.h"
#include "core/protocol/Decoding.h"
#include "core/protocol/SpeedIndex.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/worker/Comm.h"
#include "platform/os/SerialPlatform.h"

namespace {

constexpr int IdentificationPasses = 10;
constexpr int RevisionTries = 10;
constexpr int VersionTries = 30;
constexpr int VersionTriesAfterProbe = 3;
// How long each try of the read-back waits for the version line.
constexpr std::uint32_t VersionReplyMs = 50;

}  // namespace

bool TComm::SendApplicationRequest(std::string_view request) {
  os::Platform().Purge(ComHandle);
  std::string bytes(request);
  bytes += '\r';
  return ComWrite(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

bool TComm::QueryRevision(std::int32_t& revision) {
  for (int left = RevisionTries; left > 0; --left) {
    std::string line;
    if (!SendApplicationRequest("REVISION") || !ComReadLine(line)) return false;
    if (line == "ERROR") continue;
    revision = DecodeRevision(line);
    if (revision != 0) return true;
  }
  return false;
}

bool TComm::IdentifyDevice(std::int32_t& model) {
  model = 0;
  for (int passesLeft = IdentificationPasses;;) {
    const std::int32_t probe = ProbeDevice();
    if (probe == -1) return false;
    if (probe >= 1) {
      model = probe;
      return true;
    }
    if (FFirstAppBaudRate == 0) FFirstAppBaudRate = FAppBaudRate;

    std::string line;
    if (!SendApplicationRequest("VERSION") || !ComReadLine(line)) return false;
    if (FVersionBeforeUpdate.empty()) FVersionBeforeUpdate = line;
    model = DecodeVersionModel(line);
    if (model == 60) {
      std::int32_t revision = 0;
      if (!QueryRevision(revision)) return false;
      model = RefineModel60(revision);
    }
    if (model != ImageModel) return false;

    SetStatus("ブートローダに接続しています...");
    if (!SendApplicationRequest(UpdateModeCode)) return false;
    os::Platform().Sleep(model < 70 ? 1000 : 10000);
    if (--passesLeft == 0) return false;
  }
}

bool TComm::RestartAndReadVersion() {
  if (BootRestart()) SetStatus("再起動中...");
  // Where this run first heard the application; the restarted firmware answers there.
  ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(FFirstAppBaudRate != 0 ? FFirstAppBaudRate
                                                                              : BaseSpeed));
  // Nothing is left to wait for, let alone read back.
  if (ComDeviceGone) return false;
  if (FDeviceModel > 60) os::Platform().Sleep(5000);
  SetStatus("KAVのバージョンを確認中...");
  ComTimeout = VersionReplyMs;

  // Asks for the version line up to `tries` times: true when it came, false when a
  // request could not be sent, nothing when every try went unanswered.
  const auto readVersion = [this](int tries) -> std::optional<bool> {
    // Each try lasts what it says: a unit taken away soon after its restart must not
    // leave its read-back to the unit put on in its place.
    const ShortPortReads shortReads(VersionReplyMs);
    for (int attempt = 0; attempt < tries; ++attempt) {
      os::Platform().Sleep(50);
      if (!SendApplicationRequest("VERSION")) return false;
      std::string line;
      if (ComReadLine(line) && line.starts_with("KAV")) {
        DeviceVersion = line;
        return true;
      }
    }
    return std::nullopt;
  };

  if (const auto outcome = readVersion(VersionTries)) return *outcome;
  SetStatus("KAVのバージョンを確認中......");
  ProbeDevice();
  SetStatus("KAVのバージョンを確認中.........");
  return readVersion(VersionTriesAfterProbe).value_or(false);
}
