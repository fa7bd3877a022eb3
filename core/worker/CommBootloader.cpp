#include <algorithm>
#include <array>

#include "core/protocol/Bootloader.h"
#include "core/protocol/Decoding.h"
#include "core/protocol/SpeedIndex.h"
#include "core/serial/ComPort.h"
#include "core/update/CommState.h"
#include "core/update/MainState.h"
#include "core/worker/Comm.h"
#include "platform/os/SerialPlatform.h"

namespace {

constexpr int CommandTries = 10;
constexpr std::uint32_t BlockSize = 256;
constexpr std::uint8_t FrameStart = 0x03;

bool SendFrame(std::initializer_list<std::uint8_t> frame) {
  return ComWrite(frame.begin(), static_cast<std::int32_t>(frame.size()));
}

}  // namespace

bool TComm::BootCommand(TBootCommandKind kind, const std::function<bool()>& sendFrame, int tries,
                        bool purge) {
  const std::size_t counted = BootCommandIndex(kind);
  for (int left = tries; left > 0; --left) {
    if (purge) os::Platform().Purge(ComHandle);
    if (left < tries) ++FLineTrouble.resends[counted];
    if (!sendFrame()) return false;
    // Zeroed for every try: a read cut short by a cancel leaves it as it is, and only
    // four bytes actually received may acknowledge.
    std::array<std::uint8_t, 4> reply{};
    if (ComRead(reply.data(), 4) && std::equal(reply.begin(), reply.end(), BootAcknowledgement)) {
      return true;
    }
    // A device that has gone is no line trouble, and no try can reach it.
    if (ComDeviceGone) return false;
    if (!AbortRequested) ++FLineTrouble.missedAcks[counted];
  }
  return false;
}

bool TComm::BootErase() {
  // No purge: the erase is the first command after the probe found the bootloader.
  return BootCommand(
      TBootCommandKind::Erase,
      [] {
        return SendFrame({FrameStart, 'E', 'F'});
      },
      CommandTries, false);
}

bool TComm::BootRestart() {
  return BootCommand(
      TBootCommandKind::Restart,
      [] {
        return SendFrame({FrameStart, 'R', 'E'});
      },
      CommandTries, true);
}

bool TComm::BootSetSpeed(std::uint8_t index) {
  const auto digit = static_cast<std::uint8_t>('0' + index);
  return BootCommand(
      TBootCommandKind::SetSpeed,
      [digit] {
        return SendFrame({FrameStart, 'S', 'C', digit});
      },
      CommandTries, true);
}

bool TComm::BootWriteBuffer(std::uint32_t offset) {
  const bool written = BootCommand(
      TBootCommandKind::WriteBuffer,
      [offset] {
        if (!SendFrame({FrameStart, 'W', 'B'})) return false;
        const std::uint8_t* block = ImageData.data() + offset;
        const std::uint8_t checksum = BlockChecksum(block);
        return ComWrite(block, BlockSize) && ComWrite(&checksum, 1);
      },
      CommandTries, true);
  if (written) ++FLineTrouble.blocks;
  return written;
}

bool TComm::BootWriteFlash(std::uint32_t offset) {
  const std::uint32_t address = ImageBaseAddress + offset;
  return BootCommand(
      TBootCommandKind::WriteFlash,
      [address] {
        return SendFrame({FrameStart, 'W', 'F', static_cast<std::uint8_t>(address),
                          static_cast<std::uint8_t>(address >> 8),
                          static_cast<std::uint8_t>(address >> 16),
                          static_cast<std::uint8_t>(address >> 24)});
      },
      1, true);
}

bool TComm::MoveBootloaderTo(std::uint8_t index) {
  return BootSetSpeed(index) && FindBootloaderSpeed(index) == index;
}

bool TComm::ProgramImage() {
  ComSetBaudRate(ComHandle, static_cast<std::uint32_t>(ImageHighSpeed ? FBootBaudRate : BaseSpeed));
  if (!BootErase()) return false;
  for (std::uint32_t offset = 0; offset < ImageLength; offset += BlockSize) {
    SetProgress(static_cast<std::int32_t>(offset * 100u / ImageLength));
    if (!BootWriteBuffer(offset)) {
      SetStatus(BlockNotAcknowledgedStatus);
      return false;
    }
    if (!BootWriteFlash(offset)) {
      SetStatus(FlashWriteNotAcknowledgedStatus);
      return false;
    }
  }
  SetProgress(100);
  return true;
}
