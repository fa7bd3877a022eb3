/*
 * Explains the two bare-digit statuses from the shared port and abort flags.
 */
#include "core/protocol/Bootloader.h"

#include "core/serial/ComPort.h"
#include "core/update/MainState.h"

std::string_view StatusMeaning(std::string_view text) {
  const bool blockFailed =
      text == BlockNotAcknowledgedStatus || text == FlashWriteNotAcknowledgedStatus;
  if (!blockFailed) return {};
  // Then no acknowledgement was ever to come.
  if (ComDeviceGone) return "the serial adapter was disconnected";
  // Tested after the adapter, so a run that was both unplugged and cancelled reports the lost
  // adapter.
  if (AbortRequested) return "cancelled";
  return text == BlockNotAcknowledgedStatus ? "block not acknowledged"
                                            : "flash write not acknowledged";
}
